#include "agent/files/file_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/commit.h"
#include "app/exports/export_dialogs.h"
#include "app/state/app_state.h"
#include "app/state/restore.h"
#include "base/files.h"
#include "base/folders.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <set>

namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

/// The files in a folder, by name.
std::set<std::string> files_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

/// A two-way loudspeaker whose project lies in an empty folder, and the export tools called with their slice of it.
struct SpeakerInAFolder : ToolRig<FileToolsSlice> {
    SpeakerInAFolder() : ToolRig(project::default_project(), file_tools(), bind) { start(fixtures::two_way()); }

    static FileToolsSlice bind(SliceRig& rig) {
        SpeakerInAFolder& speaker = static_cast<SpeakerInAFolder&>(rig);
        return {.project = speaker.project,
                .settings = speaker.settings,
                .engine = speaker.engine,
                .session = speaker.session,
                .exports = speaker.exports,
                .toasts = speaker.toasts,
                .commits = speaker.commits(),
                .save_state = speaker.save_state()};
    }

    void start(project::Project opened) {
        opened.speakers[0].file_name = "Woofer";
        opened.speakers[1].file_name = "Tweeter";
        open(std::move(opened));
        session.project_path = out.path() / "speaker.kvl";
    }

    void start_at_amplifier_rate() {
        project::Project opened = fixtures::two_way();
        opened.fs_idx = project::fusionamp_fs_idx;
        start(std::move(opened));
    }

    std::set<std::string> files() const { return files_in(out.path()); }

    std::string contents(const std::string& name) const { return read_file(out.path() / name).value(); }

    TemporaryFolder out;
    app::ExportDialogs exports;
};

struct FileTools : testing::Test, SpeakerInAFolder {};

TEST_F(FileTools, RefusedCallsWriteNothing) {
    const std::array<std::string_view, 3> cases[] = {
        {"export", R"({"folder": "/nowhere", "what": "zip"})", "The folder /nowhere does not exist."},
        {"export", R"({"what": "ZIP"})", "what zip: fir, convolver_mono or convolver_stereo."},
        {"export", R"({"format": "mp3"})", "format mp3: one of bin_f32 (Binary - f32), bin_f64 (Binary - f64), "},
        {"export", R"({"drivers": []})", "There is no FIR filter to export."},
        {"export", R"({"drivers": [1, 3]})", "There is no driver 3"},
        {"export", R"({"global": true})", "There is no global FIR correction to export."},
        {"export", R"({"what": "convolver", "file_name": "../a"})", "file_name ../a: a name only"},
        {"export_iir", R"({"format": "x", "folder": "/nowhere"})", "format x: fqg, camilladsp, qsys or minidsp."},
        {"export_iir", "{}", "There is no IIR filter to export: the global IIR (or Auto EQ) block and the drivers'"},
        {"export_total_ir", R"({"sample_rate_hz": 47000})", "sample_rate_hz 47000: one of 44100, 48000, 88200, "},
        {"export_total_ir", R"({"as": "TXT", "normalize": true})", "The TXT is never normalised"},
        {"export_report", R"({"as": "DOC"})", "as doc: txt or pdf."},
        {"export_report", R"({"file_name": "a\u0000b"})", "file_name a"},
        {"export_hfd", R"({"model": "FA1"})", "model FA1: one of FA122, FA123, "},
        {"export_hfd", R"({"patch_file": "/tmp/missing.xml"})", "There is no file at /tmp/missing.xml."},
        {"export_hfd", R"({"hfd_version": "6"})", "hfd_version 6: 5.2 or 5.3."},
        {"export_hfd", R"({"presets": [1, 0]})", "presets: 1, 2 or 3, not 0."},
        {"export_hfd", R"({"mapping": {"out3": 1}})", "There is no output channel 3: the channels are 1, 2."},
        {"export_hfd", R"({"mapping": {"bogus1": 1}})",
         R"(mapping "bogus1": a key is an output channel, as "1" or "out1"; the channels are 1, 2.)"},
        {"export_hfd", "{}", "Korvel cannot export: HFD export requires 93.75 kHz"},
        {"export_measurement", R"({"driver": 1, "horizontal_angle": 181})", "horizontal_angle 181: a whole number"},
        {"export_measurement", R"({"driver": 1, "vertical_angle": 45})",
         "Woofer has no measurement at H0° V45°: it has H0 V0."},
        {"export_measurement", R"({"driver": 1, "spliced": true})",
         "Woofer's measurement at H0° V0° has no near-field"},
        {"export_measurement", R"({"driver": 1, "as": "txt", "distortion": true})",
         "The distortion is exported in WAV"},
    };
    for (const auto& [tool, arguments, reason] : cases)
        EXPECT_THAT(refused(tool, arguments), StartsWith(std::string(reason))) << tool << arguments;
    EXPECT_THAT(files(), IsEmpty());
}

TEST_F(FileTools, FirExportHoldsAnEditThatIsNotComputedYetAndChangesNothing) {
    settings.assistant_allow_changes = false;
    const std::size_t format = project.fmt_type_idx;
    project.n_taps = 512;
    project.need_update = true;
    project.speakers[0].gain = 2.0;
    project.speakers[1].gain = -4.6;
    const std::string reply = ok("export", R"j({"format": "wav f32 (MONO)", "drivers": ["tweet", 2]})j");
    EXPECT_THAT(reply,
                StartsWith("Exported as WAV - f32 (mono) (taps include the export padding):\n- driver 2 (512 taps): "));
    // The file holds the filter alone; the reply names what the sum adds, for the driver exported only.
    EXPECT_THAT(reply, EndsWith(".wav\n\nLeft to set by hand in the DSP (the sum on screen includes it; the files "
                                "hold the filters alone):\n- Tweeter: gain -4.6 dB"));
    ASSERT_THAT(files(), ElementsAre(StartsWith("Tweeter_512taps_48kHz_HP")));
    EXPECT_THAT(io::read_wav_ir(out.path() / *files().begin())->samples,
                testing::Pointwise(testing::DoubleNear(1e-7), project.speakers[1].tot_fir_ir.to_vector()));
    EXPECT_EQ(project.fmt_type_idx, format);
}

TEST_F(FileTools, DriversOfOneNameGetAFileEachInsideTheFolder) {
    edit([](project::Project& edited) {
        for (project::Driver& driver : edited.drivers()) {
            driver.file_name = "../x";
            driver.iir_filters.enabled = true;
            driver.iir_filters.filters.assign(2, {});
            driver.iir_filters.filters[0].enabled = true;
            driver.iir_filters.filters[1].enabled = false;
        }
    });
    EXPECT_THAT(ok("export_iir", R"({"format": "Q-SYS"})"), HasSubstr("- ../x (1 filter): "));
    EXPECT_THAT(files(), ElementsAre(".._x_IIR.csv", ".._x_IIR_2.csv"));
}

TEST_F(FileTools, OverwritingWaitsForTheUserAndAFailedWriteIsARefusal) {
    ok("export", R"({"format": "txt"})");
    const std::string tweeter = *files().begin();
    const std::string woofer = *files().rbegin();
    ASSERT_TRUE(write_file_atomically(out.path() / woofer, "mine"));
    EXPECT_THAT(refused("export", R"({"format": "txt"})"),
                StartsWith("asked: \u201CClaude\u201D wants to export and overwrite"));
    EXPECT_EQ(tr(question()->details), woofer + "\n" + tweeter);
    EXPECT_FALSE(refuse());
    EXPECT_EQ(contents(woofer), "mine");

    remove(out.path() / tweeter);
    create_directory(out.path() / tweeter);
    refused("export", R"({"format": "txt"})");
    EXPECT_THAT(allow().error(), StartsWith("driver 2 could not be written to "));
    EXPECT_NE(contents(woofer), "mine");
}

TEST_F(FileTools, SingleFilesGetTheirNamesAndExtensions) {
    EXPECT_THAT(ok("export", R"({"what": "convolver_stereo", "file_name": "A.ZIP"})"), HasSubstr("(stereo)"));
    EXPECT_THAT(ok("export_report", R"({"as": "PDF", "file_name": "Notes.doc"})"), HasSubstr("(PDF)"));
    ok("export_report");
    EXPECT_THAT(ok("export_total_ir", R"({"sample_rate_hz": 96000.3})"), HasSubstr(" samples at 96000 Hz, "));
    EXPECT_THAT(ok("export_total_ir", R"({"as": "txt"})"), HasSubstr("48000 Hz, not normalised"));
    EXPECT_THAT(files(), ElementsAre("A.ZIP", "Korvel report.txt", "Notes.doc.pdf", "TotalIR_48000Hz.txt",
                                     "TotalIR_96000Hz.wav"));
    EXPECT_THAT(contents("Notes.doc.pdf"), StartsWith("%PDF"));
    EXPECT_EQ(io::read_wav_ir(out.path() / "TotalIR_96000Hz.wav")->sample_rate, 96000u);
}

TEST_F(FileTools, AnUntitledProjectExportsToTheDocumentsFolder) {
    session.project_path.reset();
    const std::filesystem::path list = user_config_dir().value() / "user-dirs.dirs";
    EXPECT_EQ(refused("export_report"), "Say in which folder to export (folder).");
    ASSERT_TRUE(create_folders(list.parent_path()) && create_folders(*home_dir() / "Mes documents"));
    ASSERT_TRUE(write_file_atomically(list, "# Folders\nXDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n"));
    EXPECT_THAT(ok("export_report"), EndsWith(*home_dir() / "Mes documents/Korvel report.txt"));
    remove(list);
}

TEST_F(FileTools, AnExportWaitsForTheRebuildBesideTheFramesAndWritesWhatItWouldHaveWrittenAtOnce) {
    const std::pair<std::string_view, std::size_t> exports_after_a_rate[] = {
        {"export", 4}, {"export_total_ir", 1}, {"export_total_ir", 6}};
    // The same exports, each after the same rate chosen in the window, computed and committed before the export.
    SpeakerInAFolder at_once;
    for (const auto& [tool, fs_idx] : exports_after_a_rate) {
        SCOPED_TRACE(tool);
        at_once.project.fs_idx = project.fs_idx = fs_idx;
        at_once.project.need_update = project.need_update = true;
        at_once.run_until_at_rest();
        at_once.ok(tool);
        bool rebuilt_beside_the_frames = false;
        while_waiting = [&] { rebuilt_beside_the_frames |= engine.rebuild_progress().has_value(); };
        ok(tool);
        EXPECT_TRUE(rebuilt_beside_the_frames);
    }
    EXPECT_EQ(files().size(), 4u);
    EXPECT_EQ(files(), at_once.files());
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contents(name), at_once.contents(name));
    }
}

TEST_F(FileTools, RoomCalibrationHasOnlyItsGlobalFilters) {
    start(fixtures::room({fixtures::pulse(100), fixtures::pulse(120)}));
    EXPECT_THAT(refused("export", R"({"drivers": [1]})"), StartsWith("In Room Calibration there are no drivers'"));
    EXPECT_THAT(refused("export", R"({"what": "convolver"})"), HasSubstr("is for loudspeakers"));
    EXPECT_THAT(refused("export_report"), HasSubstr("is for loudspeakers"));
    EXPECT_THAT(refused("export_hfd"), HasSubstr("is for loudspeakers"));
    edit([](project::Project& edited) { edited.has_global_corr_filter = true; });
    EXPECT_THAT(ok("export"), HasSubstr("\n- global correction ("));
}

TEST_F(FileTools, AMeasurementExportFollowsItsDriverWhileItWaits) {
    edit([](project::Project& edited) { edited.speakers[1].measurements[0].raw_spk_ir = fixtures::pulse(200); });
    const std::string_view arguments = R"({"driver": 2, "all": true})";
    EXPECT_THAT(ok("export_measurement", arguments),
                StartsWith("Exported 1 of Tweeter's measurement as 32-bit float WAV (48000 Hz):\n- H0° V0° (raw): "));
    const std::string first = contents("Tweeter_v0h0.wav");

    refused("export_measurement", arguments);
    std::swap(project.speakers[0], project.speakers[1]);
    EXPECT_TRUE(allow());
    EXPECT_EQ(contents("Tweeter_v0h0.wav"), first);

    refused("export_measurement", R"({"driver": "Tweeter"})");
    project.speakers[0].uid += 100;
    EXPECT_EQ(allow().error(), "The driver is gone.");
}

TEST_F(FileTools, AFirExportFollowsTheDriversItNamesWhileItWaits) {
    const auto export_while_reordered = [&](std::string_view arguments, std::function<void()> meanwhile) {
        project.fs_idx = 4;
        project.need_update = true;
        bool once = false;
        while_waiting = [&] {
            if (!std::exchange(once, true))
                meanwhile();
        };
        const Reply reply = call("export", arguments);
        while_waiting = {};
        EXPECT_TRUE(once) << "the export did not wait";
        return reply;
    };
    const Reply written = export_while_reordered(R"({"format": "txt", "drivers": [2]})",
                                                 [&] { std::swap(project.speakers[0], project.speakers[1]); });
    ASSERT_TRUE(written) << written.error();
    EXPECT_THAT(*written, HasSubstr("Tweeter"));
    EXPECT_THAT(*written, Not(HasSubstr("Woofer")));
    for (const std::string& name : files())
        EXPECT_THAT(name, Not(HasSubstr("Woofer")));
    EXPECT_THAT(export_while_reordered(R"({"format": "txt", "drivers": [1, "nothing"]})", [] {}).error(),
                HasSubstr("nothing"))
        << "an item that names no driver is refused as it stands";

    const std::uint64_t tweeter = project.speakers[1].uid;
    EXPECT_EQ(export_while_reordered(R"({"format": "txt", "drivers": [1, 2]})", [&] { project.speakers[1].uid += 100; })
                  .error(),
              "The driver is gone.");
    EXPECT_NE(project.speakers[1].uid, tweeter);
}

TEST_F(FileTools, HfdIsCheckedWrittenAndPatchedWithoutTouchingTheWindow) {
    start_at_amplifier_rate();
    EXPECT_THAT(ok("export_hfd", R"({"fir_position": "out", "presets": [], "check_only": true})"),
                EndsWith("\nKorvel cannot export: No preset is selected."));
    EXPECT_THAT(files(), IsEmpty());

    const std::string written = ok("export_hfd", R"({"model": "fa253", "fir_position": "output",
        "hfd_version": "HFD 5.2", "presets": [2, 3], "mapping": {"out1": "Tweeter"}})");
    EXPECT_THAT(written, HasSubstr("FA253 template"));
    EXPECT_THAT(written, HasSubstr("HFD 5.2, presets 2, 3"));
    EXPECT_THAT(written, HasSubstr("- Channel 1 → 2 (Tweeter)"));
    EXPECT_THAT(files(), ElementsAre("Config.xml"));
    EXPECT_THAT(exports.hfd.state.mapping, IsEmpty());
    EXPECT_EQ(settings.hfd_version, project::HfdVersion::V53);

    const std::string config = out.path() / "Config.xml";
    EXPECT_THAT(refused("export_hfd", sformat(R"({{"patch_file": "{}", "fir_position": "in"}})", config)),
                StartsWith("The file to patch has the FIR on the output"));
    EXPECT_THAT(refused("export_hfd", sformat(R"({{"patch_file": "{}"}})", config)),
                StartsWith("asked: \u201CClaude\u201D wants to export to HFD by patching"));
    // The woofer's filter must not reach the tweeter's output because the list was reordered meanwhile.
    std::swap(project.speakers[0], project.speakers[1]);
    EXPECT_THAT(allow().value(), HasSubstr("- Channel 1 → 2 (Woofer)\n- Channel 2 → 1 (Tweeter)"));
}

/// A path that names an existing folder is where Config.xml goes; one that ends in another extension becomes .xml.
TEST_F(FileTools, AnHfdPathNamingAFolderWritesConfigXmlInIt) {
    start_at_amplifier_rate();
    const std::filesystem::path box = out.path() / "box";
    std::filesystem::create_directory(box);
    EXPECT_THAT(ok("export_hfd", sformat(R"({{"fir_position": "out", "path": "{}"}})", box.string())),
                HasSubstr((box / "Config.xml").string()));
    EXPECT_TRUE(std::filesystem::is_regular_file(box / "Config.xml"));
    EXPECT_THAT(
        ok("export_hfd", sformat(R"({{"fir_position": "out", "path": "{}"}})", (out.path() / "a.txt").string())),
        HasSubstr((out.path() / "a.xml").string()));
    EXPECT_THAT(files(), ElementsAre("a.xml", "box"));
}

TEST_F(FileTools, AnAmplifierProjectFixesTheModelAndTheFirPosition) {
    project.mode = project::HypexFusionAmp{project::DeviceModel::FA252, project::FirPosition::Output};
    EXPECT_THAT(refused("export_hfd", R"({"model": "FA122"})"), HasSubstr("mode for the FA252"));
    EXPECT_THAT(refused("export_hfd", R"({"fir_position": "input"})"), HasSubstr("the HFD export keeps it"));
    EXPECT_THAT(ok("export_hfd", R"({"check_only": true})"), HasSubstr("FA252 template, FIR position output"));
}

/// The microphone library's import saves the settings at once into the state file, with what else is kept between runs.
struct MicCalibrationTools : testing::Test, SpeakerInAFolder {
    MicCalibrationTools() { store.file = app::StateFile(out / "app.ron"); }

    /// The names of the microphone calibrations that the state file keeps.
    std::vector<std::string> saved_calibrations() const {
        std::vector<std::string> names;
        for (const project::MicCalibration& calibration :
             app::load_app_state(app::StateFile(out / "app.ron"), 0).state.settings.mic_calibrations)
            names.push_back(calibration.name);
        return names;
    }
};

TEST_F(MicCalibrationTools, AMicrophoneCalibrationJoinsTheLibraryOnce) {
    EXPECT_THAT(ok("list_mic_calibrations"), StartsWith("Korvel has no microphone calibration."));
    const std::string file = out / "mic.txt";
    const auto arguments = [&](std::string_view more) { return sformat(R"({{"path": "{}"{}}})", file, more); };
    EXPECT_THAT(refused("import_mic_calibration", arguments("")), StartsWith("There is no file at"));
    ASSERT_TRUE(write_file_atomically(file, "Dear customer"));
    EXPECT_THAT(refused("import_mic_calibration", arguments("")), HasSubstr("is not a calibration file Korvel reads"));

    ASSERT_TRUE(write_file_atomically(file, "\"Sens Factor =-1.5dB, SERNO: 7001\"\n20 -1\n20000 2\n"));
    EXPECT_EQ(refused("import_mic_calibration", arguments(R"(, "sensitivity_db": 60.5)")),
              "sensitivity_db 60.5: -60 to 60 dB.");
    EXPECT_THAT(ok("import_mic_calibration", arguments(R"(, "name": "")")),
                HasSubstr(": 2 points, from 20 Hz to 20000 Hz, sensitivity factor -1.50 dB (from the file's header), "
                          "serial number 7001. "));
    EXPECT_THAT(saved_calibrations(), ElementsAre("mic.txt")) << "saved at once";
    EXPECT_THAT(refused("import_mic_calibration", arguments("")), HasSubstr("already has a microphone calibration"));
    EXPECT_THAT(ok("import_mic_calibration", arguments(R"(, "name": "Spare", "sensitivity_db": -60)")),
                HasSubstr("-60.00 dB (given; the file says -1.50 dB)"));
    EXPECT_THAT(saved_calibrations(), ElementsAre("mic.txt", "Spare"));
    settings.assistant_allow_changes = false;
    EXPECT_THAT(refused("import_mic_calibration", arguments(R"(, "name": "B")")),
                StartsWith("The user does not allow"));

    settings.default_mic_calibration = "Spare";
    for (project::Driver& driver : project.drivers())
        driver.mic_calibration_full = settings.mic_calibrations.front();
    EXPECT_EQ(ok("list_mic_calibrations"),
              "Microphone calibrations in Korvel:\n"
              "- mic.txt: sensitivity factor -1.50 dB, 2 points, serial number 7001, used by Woofer, Tweeter\n"
              "- Spare (the default for new drivers): sensitivity factor -60.00 dB, 2 points, serial number 7001\n");
}

} // namespace
} // namespace korvel::agent
