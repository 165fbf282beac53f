#include "base/files.h"
#include "base/language.h"
#include "base/unicode.h"
#include "io/hfd/export.h"
#include "io/hfd/templates.h"
#include "io/hfd/writer.h"
#include "io/hfd/xml.h"
#include "io/tests/support/export_projects.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::io {
namespace {

using namespace fixtures;
using namespace testing;
using project::DeviceModel;
using project::FirPosition;
using project::HfdVersion;

struct Hfd : Test {
    project::Project project = amplifier_project({2.0, 5.0, 12.0});
    HfdSettings settings{.fir_position = FirPosition::Output, .mapping = {{"1", 0}, {"2", 1}, {"3", 2}}};
    dsp::Signal global_fir;
    std::string text = hfd_template(DeviceModel::FA123, FirPosition::Output);

    /// Patches `text` and returns the error, if any.
    std::string patch() {
        const Result<std::string> built = build_hfd_document(text, settings, project, global_fir);
        text = built.value_or(text);
        return built ? "" : built.error();
    }

    std::string invalid() const {
        const Status valid = validate_hfd_export(settings, project, global_fir);
        return valid ? "" : valid.error();
    }

    /// The values at these paths below an object of the first preset, with spaces between them.
    std::string read(std::string_view title, std::string_view paths) const {
        pugi::xml_document document;
        document.load_string(text.c_str());
        std::vector<std::string> values;
        for (const std::string_view path : split_words(paths)) {
            const std::string query = sformat("//preset[1]/processobj[@title='{}']/{}{}", title, path,
                                              path.starts_with('@') ? "" : "/@value");
            values.push_back(document.select_node(query.c_str()).attribute().value());
        }
        return join(values, " ");
    }
};

TEST_F(Hfd, EveryTemplateDescribesItsModel) {
    for (std::size_t index = 0; index < 16; ++index) {
        const auto model = static_cast<DeviceModel>(index / 2);
        const auto position = static_cast<FirPosition>(index % 2);
        const HfdDocumentSummary summary = parse_hfd_config(hfd_template(model, position)).value();
        EXPECT_EQ(summary.fir_position, position);
        EXPECT_EQ(summary.project_version, 524u);
        EXPECT_EQ(summary.processing_rate, 93750u);
        ASSERT_EQ(summary.presets.size(), 3u);
        EXPECT_THAT(summary.presets[2].channels, AllOf(SizeIs(project::channel_count(model)),
                                                       Each(Pair(_, HfdChannelSummary{15, true, true, true}))));
    }
    EXPECT_EQ(read("BQ 1", "sources/connectedTo"), read("Input FIR", "@id"));
    EXPECT_EQ(read("Gain 3", "sinks/connectedTo"), read("Output 3", "@id"));
}

TEST_F(Hfd, TheTextIsNormalisedAndHostileXmlRefused) {
    text =
        "<?xml version=\"1.0\" ?>\r\njunk<?xml version=\"1.1\"?><project z='a&amp;\"&#10;' a=''><!-- c --><device> x&lt; </device>"
        "<coefficient value='1' more='2' index='0'> </coefficient></project>";
    settings.presets = {};
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(text, "<?xml version=\"1.0\" ?>\n<project a=\"\" version=\"531\" z=\"a&amp;&quot;&#10;\">\n"
                    "  <device>x&lt;</device>\n  <coefficient index=\"0\" value=\"1\" />\n</project>\n");

    const std::string deep = join(std::vector<std::string_view>(100'000, "<a>"), "") +
                             join(std::vector<std::string_view>(100'000, "</a>"), "");
    for (const std::string& bad :
         {deep, std::string("<!DOCTYPE a><a/>"), std::string("<a/><b/>"), std::string("<a>"), std::string()})
        EXPECT_THAT(parse_hfd_config(bad).error(), StartsWith("Parsing XML: "));

    set_language(Language::French);
    EXPECT_EQ(parse_hfd_config("<a/><b/>").error(), "Analyse XML\u00a0: il y a plus d'un élément racine");
    EXPECT_THAT(parse_hfd_config("<a>").error(), MatchesRegex("Analyse XML\u00a0: XML mal formé à l'octet [0-9]+"));
    set_language(Language::English);
}

TEST_F(Hfd, DelaysFollowTheVersionAndTheMapping) {
    settings.hfd_version = HfdVersion::V52;
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("GlobalDelay 3", "delay maxdelay"), "0 74666.6666666667");
    EXPECT_EQ(read("Delay 2", "delay maxdelay global"), "5003 19 ");

    settings.hfd_version = HfdVersion::V53;
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("GlobalDelay 3", "delay maxdelay"), "2005 149333.333333333");
    EXPECT_EQ(read("Delay 2", "delay maxdelay"), "2997 10666.6666666667");

    settings.mapping.erase("2");
    EXPECT_EQ(patch(), "channel 3: delay of 1125 samples on top of the global delay, max 1000");
}

TEST_F(Hfd, EachSlotNamesTheFilterThatItsSectionBelongsTo) {
    give_iir(project.speakers[0], every_filter_type(), project.sample_rate());
    project.speakers[0].gain = -3.5;
    project.speakers[0].has_inverted_polarity = true;
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("Gain 1", "gain invert"), "-3.500000 true");
    const std::pair<int, const char*> slots[] = {
        {1, "true ftHighPass1 stUnknown 80 0.7071"},
        {2, "true ftHighPass2 stUnknown 80 1.000"},
        {3, "true ftLowPass1 stUnknown 9000"},
        {4, "true ftLowPass1 stUnknown 9000"},
        {5, "true ftLowPass2 stUnknown 12000"},
        {7, "true ftBoostCut stUnknown 1000 2.8250750892455088 6"},
        {8, "true ftShelf2 stLowShelf 150 0.707 -3.5"},
        {11, "true ftAllPass1 stUnknown 400"},
        {13, "true ftAsymShelf stHighShelf 8000 0.707 0 12000"},
        {14, "false ftUnity stUnknown"},
    };
    for (const auto& [number, start] : slots)
        EXPECT_THAT(read(sformat("BQ {}", number), "@enabled filtertype shelfhl f1 q1 gain f2"), StartsWith(start));
}

TEST_F(Hfd, ASlotWithoutItsElementsGetsThemParametersFirst) {
    give_iir(project.speakers[0], {{.filter_type = dsp::FilterType::Peq, .freq = 1000.0, .gain_db = 6.0, .q = 1.0}},
             project.sample_rate());
    pugi::xml_document document;
    document.load_string(text.c_str());
    pugi::xml_node slot = document.select_node("//preset[1]/processobj[@title='BQ 1'][@groupid='1']").node();
    while (const pugi::xml_node last = slot.last_child())
        slot.remove_child(last);
    std::ostringstream stripped;
    document.save(stripped);
    text = stripped.str();

    EXPECT_EQ(patch(), "");
    document.load_string(text.c_str());
    std::vector<std::string> names;
    for (const pugi::xml_node child : document.select_node("//preset[1]/processobj[@title='BQ 1']").node().children())
        names.emplace_back(child.name());
    EXPECT_THAT(names, ElementsAre("filtertype", "shelfhl", "f1", "gain", "q1", "b0", "b1", "b2", "a1", "a2"));
}

TEST_F(Hfd, PatchingLeavesOtherPresetsAndOutputsAlone) {
    settings.presets = {true, true, true};
    for (project::Driver& driver : project.speakers)
        give_fir(driver, {0.5, -0.0});
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("Output FIR 2", "@enabled filename ntaps loaded coefficient[1] coefficient[2] coefficient[1500]"),
              "true driver_2_fir_from_korvel 1500 true 0.5000000000 -0.0000000000 0.0000000000");
    const std::string before = text = replace_all(text, "driver_2_fir_from_korvel", "theirs.txt");

    // Only the FIR that an earlier export left on a mapped output of the selected preset is switched off.
    settings.presets = {true};
    settings.mapping = {{"1", 0}, {"2", 1}};
    for (project::Driver& driver : project.speakers)
        driver.has_lp_filter = false;
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("Output FIR 1", "@enabled") + read("Output FIR 2", "@enabled") + read("Output FIR 3", "@enabled"),
              "falsetruetrue");
    EXPECT_EQ(read("Delay 3", "delay"), "9995");
    EXPECT_TRUE(text.ends_with(before.substr(before.find("<preset index=\"2\""))));
}

TEST_F(Hfd, AStaleGlobalFirIsSwitchedOff) {
    settings.fir_position = FirPosition::Input;
    global_fir = {1.0};
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("Input FIR", "@enabled filename ntaps"), "true global_fir_from_korvel 4500");
    EXPECT_EQ(read("Output FIR 1", "@enabled firobjectused"), "false false");
    global_fir = {};
    EXPECT_EQ(patch(), "");
    EXPECT_EQ(read("Input FIR", "@enabled"), "false");
}

TEST_F(Hfd, AFileWithoutRoomIsRefused) {
    give_fir(project.speakers[0], {1.0, 0.0, 0.5, 0.0});
    give_iir(project.speakers[1], {{}, {}}, project.sample_rate());
    const std::string whole = text;
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"preset index=\"1\"", "preset index=\"4\"", "the file has no preset 1"},
        {"maxtaps value=\"1500\"", "maxtaps value=\"2\"", "channel 1: the FIR has 3 taps but the file has room for 2"},
        {"maxtaps value=\"1500\"", "maxtaps value=\"3\"", ""},
        {"ptFir", "ptOther", "channel 1: the FIR has 3 taps but the file has room for 0"},
        {"\"BQ 2\"", "\"BQ 20\"", "channel 2: the file has no slot for biquad 2 of 2"},
        {"\"BQ 2\"", "\"Low cut\"", ""},
        {"device", "machine", "<device> not found in project"},
    };
    for (const auto& [from, to, error] : cases) {
        text = replace_all(whole, from, to);
        EXPECT_EQ(patch(), error);
    }
}

TEST_F(Hfd, ValidationNamesTheFirstObstacle) {
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] {
             give_iir(project.speakers[2],
                      {{.filter_type = dsp::FilterType::Bessel, .order = 1, .pass_type = dsp::PassType::LowPass}},
                      93750);
         },
         "Driver 3 has a Bessel filter of order 1"},
        {[&] { project.speakers[2].time_delay_ms = 13.0; },
         "Driver 3 has 10.997 ms more delay than the least delayed driver but HFD 5.3 supports max 10.67 ms"},
        {[&] {
             settings.mapping = {{"1", 2}}, project.speakers[2].time_delay_ms = 150.0;
         },
         "The delay all the drivers share is 150.005 ms"},
        {[&] { settings.hfd_version = HfdVersion::V52, project.speakers[0].time_delay_ms = 19.201; },
         "Driver 1 has a delay of 19.201 ms"},
        {[&] { give_iir(project.speakers[1], std::vector<dsp::IIRFilter>(16), 93750); }, "Driver 2 has 16 biquads"},
        {[&] { global_fir = {1.0}; }, "The global FIR correction is not exported"},
        {[&] {
             settings.fir_position = FirPosition::Input,
             project.speakers[0].has_hp_filter = project.speakers[2].has_hp_filter = true;
         },
         "Driver 3 uses FIR filters"},
        {[&] { project.global_iir.enabled = true, project.global_iir_sos = {{}}; }, "The global IIR / Auto-EQ filters"},
        {[&] { settings.fir_position = FirPosition::Output, project.n_taps = 1501; }, "Driver 1 has 1501 taps"},
        {[&] { project.fs_idx = 4; }, "HFD export requires 93.75 kHz sampling rate. Current: 96000 Hz"},
    };
    EXPECT_EQ(invalid(), "");
    for (const auto& [change, message] : steps) {
        change();
        EXPECT_THAT(invalid(), StartsWith(message));
    }
}

/// In French the limit is written with the decimal comma, as the driver's own figure in the same sentence is.
TEST_F(Hfd, AFrenchRefusalWritesItsLimitWithTheFrenchDecimalMark) {
    settings.hfd_version = HfdVersion::V52;
    project.speakers[0].time_delay_ms = 19.201;
    set_language(Language::French);
    EXPECT_EQ(invalid(), "HP 1 a un retard de 19,201 ms mais HFD accepte au plus 19,2 ms par voie");
    set_language(Language::English);
}

TEST_F(Hfd, AtTheInputACorrectionCountsAsAFirOnlyWithAStageSwitchedOn) {
    settings.fir_position = FirPosition::Input;
    project::Driver& driver = project.speakers[1];
    driver.has_corr_filter = true;
    driver.cor.mag_enabled = driver.cor.phase_enabled = false;
    EXPECT_EQ(invalid(), "") << "no stage acts on the signal";
    for (bool dsp::COR::*stage : {&dsp::COR::mag_enabled, &dsp::COR::phase_enabled}) {
        driver.cor.mag_enabled = driver.cor.phase_enabled = false;
        driver.cor.*stage = true;
        EXPECT_THAT(invalid(), StartsWith("Driver 2 uses FIR filters"));
    }
}

TEST_F(Hfd, AFileToPatchSetsPositionAndVersionAndSurvivesAFailure) {
    const TemporaryFolder folder;
    const std::string original = hfd_template(DeviceModel::FA252, FirPosition::Output);
    ASSERT_TRUE(write_file_atomically(folder / "Config.xml", original));
    const std::filesystem::path cut_short = folder / "Config.Ab12Cd.tmpxml", another = folder / "Other.Ab12Cd.tmpxml";
    for (const std::filesystem::path& left : {cut_short, another})
        ASSERT_TRUE(write_file_atomically(left, "<proj"));
    HfdExportState state{{.mapping = {{"2", 0}, {"3", 0}}}, {}, true, folder / "Config.xml"};
    ASSERT_TRUE(load_hfd_template(state));
    fill_default_hfd_mapping(state, 3);
    project.speakers[2].time_delay_ms = 20.0;
    EXPECT_EQ(
        hfd_export_summary(project, state),
        "- patching the file, FIR position output (one FIR per output, max 1500 taps) (from the file), HFD 5.2, preset 1\n"
        "\nChannel mapping (FusionAmp output → Korvel driver):\n- Channel 1 → 1 (Driver 1)\n- Channel 2 → 1 (Driver 1)\n"
        "\nExport constraints:\n- Sample rate: 93750 Hz (required: 93750 Hz)\n"
        "- Driver delays (max 19.2 ms, each on its output):\n  - Driver 1: 2.000 ms\n  - Driver 2: 5.000 ms\n"
        "  - Driver 3: 20.000 ms ✗ not met\n- Driver FIRs (max 1500 taps):\n  - Driver 1: 512 taps\n"
        "  - Driver 2: 512 taps\n  - Driver 3: 512 taps\n");

    project.n_speakers = 1;
    give_fir(project.speakers[0], dsp::Signal(1501, 0.1));
    EXPECT_THAT(write_hfd_config_xml(state, project, {}, {}).error(),
                StartsWith("Failed to export: channel 1: the FIR has 1501"));
    EXPECT_EQ(read_file(folder / "Config.xml"), original);
    give_fir(project.speakers[0], {1.0});
    EXPECT_EQ(write_hfd_config_xml(state, project, {}, {}), folder / "Config.xml");
    EXPECT_THAT(*read_file(folder / "Config.xml"), HasSubstr("driver_2_fir_from_korvel"));
    EXPECT_FALSE(std::filesystem::exists(cut_short)) << "an export of this file that a kill cut short";
    EXPECT_TRUE(std::filesystem::exists(another));
}

TEST_F(Hfd, AFileToPatchThatIsNoConfigurationSaysWhyAndIsLeftAlone) {
    const TemporaryFolder folder;
    const std::string project_file("\x28\xb5\x2f\xfd\x00\xff\xfe", 7);
    ASSERT_TRUE(write_file_atomically(folder / "box.kvl", project_file));
    // Far more than any configuration holds, without the disk space.
    ASSERT_TRUE(write_file_atomically(folder / "huge.xml", ""));
    std::filesystem::resize_file(folder / "huge.xml", 40'000'000);
    const std::pair<std::string, std::string> cases[] = {
        {"box.kvl", "it is not a text file; choose the Config.xml that HFD saved"},
        {"huge.xml", "it holds 40 MB, more than the 17 MB that such a file can"},
    };
    for (const auto& [name, reason] : cases) {
        HfdExportState state{{}, {}, true, folder / name};
        EXPECT_EQ(load_hfd_template(state).error(), "Error reading patch file: " + reason);
        EXPECT_FALSE(state.document);
        EXPECT_FALSE(write_hfd_config_xml(state, project, {}, {}));
    }
    EXPECT_EQ(read_file(folder / "box.kvl"), project_file);
}

} // namespace
} // namespace korvel::io
