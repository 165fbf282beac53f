#include "base/files.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/hfd/templates.h"
#include "io/wav.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using namespace testing;
using project::DeviceModel;
using project::FirPosition;

struct ExportWindows : Test {
    TestWindow korvel;
    app::TestApp& app = korvel.app;

    ExportWindows() {
        project::Project project = engine::fixtures::two_way();
        project.speakers[0].iir_filters = {{{}}, true};
        korvel.open(std::move(project));
    }

    void open(std::string_view entry) { korvel.menu({tr("File", "Fichier"), tr("Export", "Exporter"), entry}); }

    void use_amplifier(FirPosition position) {
        app.edit([&](project::Project& project) {
            project.mode = project::HypexFusionAmp{DeviceModel::FA123, position};
            project.fs_idx = project::fusionamp_fs_idx;
            project.n_taps = project::fusionamp_output_taps;
        });
    }
};

TEST_F(ExportWindows, NoFirFilterToExportIsSaidBeforeTheFormatIsAskedFor) {
    app.edit([](project::Project& project) {
        for (project::Driver& driver : project.speakers)
            driver.enabled = false;
    });
    app.toasts.dismiss_all();
    open("FIR coefficients");
    EXPECT_FALSE(app.exports.export_fir_format_open);
    EXPECT_THAT(app.toast_texts(), ElementsAre("No FIR filters to export"));
}

TEST_F(ExportWindows, EachDialogExportsWhatWasChosenAndCloses) {
    open("FIR coefficients");
    korvel.choose("Binary - f32", "WAV - i24 (stereo)");
    korvel.click("Cancel");
    EXPECT_THAT(app.dialogs.shown, IsEmpty());
    open("FIR coefficients");
    korvel.key(gui::Key::Enter);
    EXPECT_THAT(app.dialogs.shown, ElementsAre(Field(&platform::FileDialog::file_name, EndsWith(".wav"))));

    app.session.project_path = "/measurements/two-way/box.kvl";
    open("IIR Filters");
    korvel.choose("FQG (Frequency, Q, Gain)", "CamillaDSP");
    korvel.click("Export");
    EXPECT_EQ(app.dialogs.shown.back().file_name, "Driver_1_IIR.yml");
    EXPECT_EQ(app.dialogs.shown.back().folder, "/measurements/two-way") << "an export starts beside the project";

    open("Convolver (CFG + WAV)");
    EXPECT_TRUE(korvel.has("Drivers' IIR filters not included"));
    EXPECT_FALSE(korvel.has("Global filters not included"));
    korvel.click("Stereo");
    korvel.click("Export");
    EXPECT_TRUE(app.exports.export_convolver_stereo);

    open("Predicted Total IR (TXT/WAV)");
    korvel.choose("48k", "44.1k");
    app.dialogs.answer({app.folder / "total.wav"});
    korvel.click("Save WAV");
    EXPECT_EQ(io::read_wav_ir(app.folder / "total.wav")->sample_rate, 44100u);
    EXPECT_THAT(app.dialogs.shown, SizeIs(4));
    EXPECT_THAT(korvel.window_titles(), SizeIs(1));
}

/// What a file of the chosen format cannot hold of the sum on screen is said before the files are asked for.
TEST_F(ExportWindows, TheDialogsSayWhatTheFilesLeaveToSetByHandOrWriteAsCoefficients) {
    const ScopeExit english([] { set_language(Language::English); });
    app.edit([](project::Project& project) {
        project.speakers[1].file_name = "Tweeter";
        project.speakers[1].gain = -4.6;
        project.speakers[1].time_delay_ms = 0.125;
        dsp::IIRFilter shelf{.filter_type = dsp::FilterType::AsymLowShelf, .freq = 97.4, .q = 2.0};
        shelf.freq2 = 100.8;
        shelf.q2 = 2.0;
        project.speakers[1].iir_filters = {{shelf}, true};
    });
    struct Seen {
        Language language;
        const char *fir_note, *fir_line, *iir_note, *iir_lists;
    };
    for (const Seen& seen : {Seen{Language::English, "Gain, delay and polarity to set in the DSP",
                                  "Tweeter: gain -4.6 dB, delay 0.125 ms (6 samples)",
                                  "Asymmetric shelves written as coefficients", "In: Tweeter"},
                             Seen{Language::French, "Gain, retard et polarité à régler dans le DSP",
                                  "Tweeter\u00a0: gain -4,6 dB, retard 0,125 ms (6 échantillons)",
                                  "Plateaux asymétriques écrits en coefficients", "Dans\u00a0: Tweeter"}}) {
        set_language(seen.language);
        open(tr("FIR coefficients", "Coefficients FIR"));
        EXPECT_TRUE(korvel.shows(seen.fir_note));
        EXPECT_TRUE(korvel.shows(seen.fir_line));
        korvel.click(tr("Cancel", "Annuler"));
        open(tr("IIR Filters", "Filtres IIR"));
        EXPECT_TRUE(korvel.shows(seen.iir_note));
        EXPECT_TRUE(korvel.shows(seen.iir_lists));
        korvel.click(tr("Cancel", "Annuler"));
    }
    // Formats that hold coefficients say nothing of them, and a driver with nothing left to set is not listed.
    set_language(Language::English);
    app.exports.iir_export_format = io::IirExportFormat::CamillaDspYaml;
    open("IIR Filters");
    EXPECT_FALSE(korvel.shows("Asymmetric shelves written as coefficients"));
    korvel.click("Cancel");
    app.edit([](project::Project& project) {
        project.speakers[1].gain = 0.0;
        project.speakers[1].time_delay_ms = 0.0;
    });
    open("FIR coefficients");
    EXPECT_FALSE(korvel.shows("Gain, delay and polarity to set in the DSP"));
}

TEST_F(ExportWindows, ARoomHasNoLoudspeakerExportsAndANewProjectClosesTheWindows) {
    open("HFD Config");
    EXPECT_TRUE(korvel.shows("Current: 48000 Hz"));
    EXPECT_FALSE(korvel.find("Apply mapping and export").enabled);
    korvel.open(engine::fixtures::room({engine::fixtures::pulse(100)}));
    EXPECT_THAT(korvel.window_titles(), SizeIs(1));
    korvel.menu({"File", "Export"});
    EXPECT_TRUE(korvel.has("FIR coefficients"));
    EXPECT_FALSE(korvel.has("HFD Config") || korvel.has("Convolver (CFG + WAV)"));
}

TEST_F(ExportWindows, AnAmplifierIsCreatedFromItsTemplateOrPatched) {
    use_amplifier(FirPosition::Output);
    open("HFD Config");
    EXPECT_FALSE(korvel.control("Device Model").enabled);
    EXPECT_TRUE(korvel.has("Manual IIR: 1 biquads"));
    korvel.choose("Channel 3", "Driver 1");
    app.dialogs.answer({app.folder / "Config.xml"});
    korvel.click("Apply mapping and export");
    EXPECT_TRUE(korvel.shows("Config.xml written to"));
    EXPECT_THAT(app.exports.hfd.state.mapping, ElementsAre(Pair("1", 0), Pair("2", 1), Pair("3", 0)));

    korvel.choose("Mode", "Patch existing Config.xml");
    EXPECT_FALSE(korvel.shows("Config.xml written to") || korvel.find("Apply mapping and export").enabled);
    ASSERT_TRUE(write_file_atomically(app.folder / "Config.xml", std::string("\xff\xfe", 2)));
    app.dialogs.answer({app.folder / "Config.xml"});
    korvel.click("Browse...");
    EXPECT_TRUE(korvel.has("Error reading patch file: it is not a text file; choose the Config.xml that HFD saved"));
    ASSERT_TRUE(
        write_file_atomically(app.folder / "Config.xml", io::hfd_template(DeviceModel::FA251, FirPosition::Input)));
    app.dialogs.answer({app.folder / "Config.xml"});
    korvel.click("Browse...");
    EXPECT_TRUE(korvel.shows("Driver 1 uses FIR filters"));
    EXPECT_FALSE(korvel.has("Channel 2"));
    EXPECT_EQ(app.settings.hfd_version, project::HfdVersion::V52);

    korvel.choose("Mode", "Create from template");
    EXPECT_TRUE(korvel.find("Apply mapping and export").enabled);
}

TEST_F(ExportWindows, NothingIsClippedInFrench) {
    use_amplifier(FirPosition::Output);
    app.project.global_iir.enabled = true;
    set_language(Language::French);
    const ScopeExit restore([] { set_language(Language::English); });
    for (const char* entry : {"Coefficients FIR", "Filtres IIR", "Fichiers Convolver (CFG + WAV)",
                              "RI totale prédite (TXT/WAV)", "Configuration HFD"}) {
        open(entry);
        if (app.exports.hfd.open) {
            app.exports.hfd.state.patch_mode = true;
            korvel.resize(windows::hfd_export.min_size);
        }
        EXPECT_THAT(korvel.clipped_labels(), IsEmpty()) << entry;
        korvel.close_window();
    }
}

} // namespace
} // namespace korvel::ui
