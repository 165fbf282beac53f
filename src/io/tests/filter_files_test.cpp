#include "base/files.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/units.h"
#include "io/convolver.h"
#include "io/export_name.h"
#include "io/filter_sections.h"
#include "io/fir_export.h"
#include "io/iir_export.h"
#include "io/tests/support/export_projects.h"
#include "io/total_impulse.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::io {
namespace {

using namespace fixtures;
using namespace testing;

TEST(FirFile, TextFormatsAreExact) {
    const TemporaryFolder folder;
    const std::pair<std::size_t, const char*> cases[] = {
        {2, "1,0,0.5,-0.25,2"},
        {4, "0.5\n-0.25\n2"},
        {5, "-2.5000000000000000e-1\n2.0000000000000000e0"},
        {6, "/* Fs(Hz)=    44.1000K */\n/* Coef Line Format= Index & Coef */\n0, 1.0000000000000000\n"},
        {14,
         "\tfs: 44100 Hz\n\traw length: 4 samples\n\tpadding: 1 samples\n\ttotal length: 5 samples\n"
         "\tFIR delay: 1.500 ms\n*/\nconst double _3_way_Tieftoner[5] = {\n\t1e0,   0,  5e-1,  -2.5e-1,\n\t2e0\n};\n"},
    };
    for (const auto& [format, text] : cases) {
        const auto path = folder / "3-way Tieftöner.c";
        ASSERT_TRUE(
            write_fir_file(path, dsp::Signal{1, 0, 0.5, -0.25, 2}, fir_export_format(format), {44100, 4, 1, 1.5}));
        EXPECT_THAT(*read_file(path),
                    format == 6 || format == 14 ? Matcher<std::string>(HasSubstr(text)) : EndsWith(text));
    }
}

/// Whatever the file is called, its array has a name that C takes.
TEST(FirFile, ACArrayIsNamedAsCAllowsWhateverTheFileIsCalled) {
    const TemporaryFolder folder;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Basse 1é", "Basse_1e"}, {"2-way", "_2_way"},   {"default", "default_"}, {"int", "int_"},
        {"float", "float_"},      {"inline", "inline_"}, {"bool", "bool_"},       {"integer", "integer"},
    };
    for (const auto& [stem, identifier] : cases) {
        const auto path = folder / sformat("{}.c", stem);
        ASSERT_TRUE(write_fir_file(path, dsp::Signal{1, 0}, fir_export_format(14), {48000}));
        EXPECT_THAT(*read_file(path), HasSubstr(sformat("const double {}[2] = {{", identifier))) << stem;
    }
}

TEST(FirFile, OnlyIntegerWavsAreScaledDown) {
    const TemporaryFolder folder;
    const auto written_as = [&](std::size_t format) {
        EXPECT_TRUE(write_fir_file(folder / "a.wav", dsp::Signal{2.0, -1.0}, fir_export_format(format), {48000}));
        return read_wav_ir(folder / "a.wav")->samples;
    };
    EXPECT_THAT(written_as(7), ElementsAre(32767 / 32768.0, -16383 / 32768.0));
    EXPECT_THAT(written_as(9), ElementsAre(2.0, -1.0));
}

TEST(FirFile, NoFormatWritesASampleThatIsNotANumber) {
    const TemporaryFolder folder;
    for (std::size_t format = 0; format < fir_export_formats().size(); ++format) {
        const std::filesystem::path path = folder / sformat("fir_{}.{}", format, fir_export_format(format).extension);
        EXPECT_EQ(write_fir_file(path, dsp::Signal{0.5, NAN, 0.25}, fir_export_format(format), {48000}).error().en,
                  "some samples are not numbers (NaN or infinite): check the gains and filters of the project")
            << format;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(write_wav_file(folder / "ir.wav", dsp::Signal{INFINITY}, {48000}));
    EXPECT_FALSE(std::filesystem::exists(folder / "ir.wav"));
}

TEST(FirExport, TakesEnabledDriversWithAnActiveFir) {
    project::Project project = amplifier_project({0, 0, 0, 0, 0});
    for (project::Driver& driver : project.speakers)
        give_fir(driver, {1.0, 0.5});
    project.speakers[0].file_name = "../x\\y";
    project.speakers[1].enabled = false;
    project.speakers[2].fir_lp_ir = {};
    project.speakers[3].file_name = " \t";
    project.n_speakers = 4;
    project.pad_taps = 1;
    const std::vector<FirExportItem> items = export_driver_fir_filters(project, fir_export_format(2));
    ASSERT_THAT(items, ElementsAre(Field(&FirExportItem::file_name, ".._x_y_3taps_93.75kHz_LPBrickwall-80Hz.csv"),
                                   Field(&FirExportItem::file_name, StartsWith("Driver_4_3taps"))));
    EXPECT_THAT(items[1].coefficients, ElementsAre(1.0, 0.5, 0.0));

    const engine::GlobalCorrection correction{.global_fir_taps = {1.0}};
    EXPECT_FALSE(global_fir_export_item(project, correction, fir_export_format(0)));
    project.has_global_corr_filter = true;
    project.global_cor.pad_taps = 7;
    project.mode = project::RoomCalibration{};
    EXPECT_THAT(export_driver_fir_filters(project, fir_export_format(0)), IsEmpty());
    EXPECT_EQ(global_fir_export_item(project, correction, fir_export_format(0))->file_name,
              "GlobalFIR_8taps_93.75kHz_CORR(MAG_S100pct_MinPhase)_20-20000Hz.bin");
}

/// A coefficient file holds the filter alone. Each driver's line names what the sum on screen adds to it, and what it
/// names, put to the file's filter (or to none, for a driver that plays no FIR and so has no file), rebuilds the
/// Convolver's filter of that driver, which holds everything. A driver without a FIR keeps the centred impulse of
/// its unused FIR, whose latency neither the sum nor any export takes.
TEST(FirExport, NamesWhatTheFilesLeaveToSetAndThatRebuildsTheWholeFilter) {
    for (unsigned settings = 0; settings < 16; ++settings) {
        project::Project project = amplifier_project({0.0, 0.0});
        const bool tweeter_fir = (settings & 8U) == 0;
        give_fir(project.speakers[0], {0.25, -0.5, 0.125});
        project::Driver& tweeter = project.speakers[1];
        if (tweeter_fir)
            give_fir(tweeter, {0.25, -0.5, 0.125});
        else
            tweeter.tot_fir_ir = dsp::Signal{0.0, 0.0, 1.0, 0.0, 0.0};
        tweeter.file_name = "Tweeter";
        tweeter.gain = (settings & 1U) != 0 ? -4.6 : 0.0;
        tweeter.time_delay_ms = (settings & 2U) != 0 ? 0.125 : 0.0;
        tweeter.has_inverted_polarity = (settings & 4U) != 0;
        const std::vector<SettingsLeftToSet> left = settings_left_to_set(project);
        if ((settings & 7U) == 0) {
            EXPECT_THAT(left, IsEmpty());
            continue;
        }
        ASSERT_EQ(left.size(), 1U) << settings;
        EXPECT_EQ(left[0].driver_index, 1U);
        EXPECT_EQ(left[0].plays_fir, tweeter_fir);
        const std::string& line = left[0].line.en;
        EXPECT_EQ(line.starts_with("Tweeter (no FIR, its IIR filters alone): "), !tweeter_fir) << line;
        const auto [gain_db, delay, sign] = fixtures::read_settings_line(line);

        const std::vector<FirExportItem> files = export_driver_fir_filters(project, fir_export_format(0));
        ASSERT_EQ(files.size(), tweeter_fir ? 2U : 1U);
        const dsp::Signal filter = tweeter_fir ? files[1].coefficients : dsp::Signal{1.0};
        const dsp::Signal whole = collect_convolver_filters(project, false)->filters[1].samples;
        ASSERT_GE(whole.size(), delay + filter.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const double tap = i >= delay && i - delay < filter.size()
                                   ? sign * dsp::db_to_amplitude(gain_db) * filter[i - delay]
                                   : 0.0;
            EXPECT_NEAR(whole[i], tap, 1e-12) << line << " at " << i;
        }
    }
    project::Project project = amplifier_project({0.0, 0.0});
    give_fir(project.speakers[0], {1.0});
    for (project::Driver& driver : project.speakers) {
        driver.gain = -4.6;
        driver.time_delay_ms = 0.125;
        driver.has_inverted_polarity = true;
    }
    EXPECT_THAT(settings_left_to_set(project),
                ElementsAre(Field(&SettingsLeftToSet::line,
                                  Phrase("Driver 1: gain -4.6 dB, delay 0.125 ms (12 samples), polarity inverted",
                                         "HP 1\u00a0: gain -4,6 dB, retard 0,125 ms (12 échantillons), polarité "
                                         "inversée")),
                            Field(&SettingsLeftToSet::line,
                                  Phrase("Driver 2 (no FIR, its IIR filters alone): gain -4.6 dB, delay 0.125 ms (12 "
                                         "samples), polarity inverted",
                                         "HP 2 (sans FIR, ses filtres IIR seuls)\u00a0: gain -4,6 dB, retard 0,125 ms "
                                         "(12 échantillons), polarité inversée"))));
    project.speakers[1].enabled = false;
    EXPECT_EQ(settings_left_to_set(project).size(), 1U) << "a driver that is off plays nothing";
    project.mode = project::RoomCalibration{};
    EXPECT_THAT(settings_left_to_set(project), IsEmpty()) << "a room exports no driver's file";
}

TEST(ExportName, ALaterFileOfTheSameNameGetsItsDriversNumber) {
    DistinctFileNames names;
    EXPECT_EQ(names.claim("a.txt", 0), "a.txt");
    EXPECT_EQ(names.claim("a_3.txt", 1), "a_3.txt");
    EXPECT_EQ(names.claim("a.txt", 2), "a_3_3.txt");
}

TEST(FilterSections, HaveTheSimulatedResponse) {
    for (dsp::IIRFilter filter : every_filter_type()) {
        for (filter.order = 1; filter.order <= 8; ++filter.order) {
            for (const double hz : {50.0, 1000.0, 15000.0}) {
                const dsp::Complex simulated =
                    dsp::cascade_response_at(dsp::evaluate_iir_filters(filter, 48000), hz, 48000);
                const dsp::Complex exported = dsp::cascade_response_at(filter_sections(filter, 48000), hz, 48000);
                EXPECT_LT(std::abs(exported / simulated - 1.0), 1e-8)
                    << dsp::filter_type_name(filter.filter_type) << filter.order;
            }
        }
    }
}

TEST(IirFile, OnlyTheFqgPeqFollowsThePlatformsQ) {
    project::Project project;
    const auto text = [&] {
        return iir_filter_list_text(project, every_filter_type(), "A\nPEQ", IirExportFormat::FqgText);
    };
    EXPECT_THAT(text(), StartsWith("# A PEQ IIR Filters (FQG Format)\n# Sample Rate: 48000 Hz\n"));
    EXPECT_THAT(text(), HasSubstr("in dB\n\nButterworth HP 80.0 3\nLinkwitz-Riley LP 9000.0 2\nBessel LP 12000.0 4\n"
                                  "PEQ 1000.0 2.000 6.00\nLowShelf 150.0 0.707 -3.50\nHighShelf 5000.0 0.707 2.00\n"
                                  "Allpass2 300.0 0.707\nAllpass1 400.0\nBiquad 1.0"));
    project.mode = project::HypexFusionAmp{};
    EXPECT_THAT(text(), AllOf(HasSubstr("# PEQ Q: Hypex Filter Design - the Q of the peak"),
                              HasSubstr("PEQ 1000.0 2.825 6.00\nLowShelf 150.0 0.707")));
}

TEST(IirExport, TakesTheListsInForceAndWritesNoneWithoutAnEnabledFilter) {
    project::Project project = amplifier_project({0, 0, 0, 0});
    for (project::Driver& driver : project.speakers)
        give_iir(driver, {{.enabled = false}}, 48000);
    project.global_iir = {{{}}, true};
    project.speakers[0].file_name = "/a.wav.txt";
    project.speakers[1].enabled = false;
    project.speakers[2].file_name = " ";
    project.speakers[3].iir_filter_tab = project::auto_eq_tab;
    const auto named = [](const char* name) { return Field(&IirExportItem::file_name, name); };
    const std::vector<IirExportItem> items = export_iir_filters(project, IirExportFormat::QSysCsv);
    ASSERT_THAT(items, ElementsAre(named("GlobalIIR.csv"), named("_a_IIR.csv"), named("Driver_3_IIR.csv")));

    const TemporaryFolder folder;
    EXPECT_TRUE(export_iir_filter_list(project, items[1].filters, folder / "a", "a", IirExportFormat::FqgText));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

/// FQG types a filter by its parameters; an asymmetric shelf has no such type there, and the lists that hold one
/// turned on are named.
TEST(IirExport, NamesTheListsWhoseFqgTextHoldsAnAsymmetricShelfAsCoefficients) {
    project::Project project = amplifier_project({0, 0, 0});
    const dsp::IIRFilter shelf = every_filter_type()[8];
    ASSERT_TRUE(dsp::is_asym_shelf(shelf.filter_type));
    dsp::IIRFilter off = shelf;
    off.enabled = false;
    give_iir(project.speakers[0], {every_filter_type()[3], shelf}, 48000);
    give_iir(project.speakers[1], {off}, 48000);
    give_iir(project.speakers[2], {every_filter_type()[9]}, 48000);
    project.speakers[0].file_name = "Woofer";
    project.speakers[2].enabled = false;
    EXPECT_THAT(lists_with_asym_shelves(project), ElementsAre("Woofer"));
    project.global_iir = {{every_filter_type()[9]}, true};
    EXPECT_THAT(lists_with_asym_shelves(project), ElementsAre("Global", "Woofer"));
    const std::vector<IirExportItem> items = export_iir_filters(project, IirExportFormat::FqgText);
    for (const std::string& label : lists_with_asym_shelves(project)) {
        const auto item = std::ranges::find(items, label, &IirExportItem::label);
        ASSERT_NE(item, items.end()) << label;
        EXPECT_THAT(iir_filter_list_text(project, item->filters, label, IirExportFormat::FqgText),
                    HasSubstr("\nBiquad "));
    }
}

TEST(Convolver, NeverRaisesAPackage) {
    project::Project project = amplifier_project({-1.0});
    give_fir(project.speakers[0], {0.25, 0.25});
    const std::optional<ConvolverPackage> package = collect_convolver_filters(project, false);
    EXPECT_EQ(package->config_text, "93750 1 1 0\r\n0\r\n0\r\n01_Driver_1.wav\r\n0\r\n0.0\r\n0.0\r\n");
    EXPECT_THAT(package->filters[0].samples, ElementsAre(0.25, 0.25));
    EXPECT_FALSE(package->is_lowered());
}

TEST(TotalImpulse, OnlyAWavThatClipsIsNormalised) {
    const TemporaryFolder folder;
    const project::Project project;
    engine::Totals totals;
    totals.tot_spk.ir = {2.0, -0.5, 0.0};
    EXPECT_EQ(write_total_impulse_wav(project, totals, folder / "a", 48000, false)->gain, 1.0);
    EXPECT_EQ(write_total_impulse_wav(project, totals, folder / "a", 48000, true)->gain, 0.5);
    EXPECT_THAT(read_wav_ir(folder / "a")->samples, ElementsAre(1.0, -0.25, 0.0));
    EXPECT_EQ(write_total_impulse_txt(project, totals, folder / "a", 48000)->samples, 3u);
    EXPECT_EQ(read_file(folder / "a"), "2\n-0.5\n0");
    totals.tot_spk.ir = {0.5};
    EXPECT_EQ(write_total_impulse_wav(project, totals, folder / "a", 96000, true)->gain, 1.0);
    EXPECT_EQ(read_wav_ir(folder / "a")->sample_rate, 96000u);
}

} // namespace
} // namespace korvel::io
