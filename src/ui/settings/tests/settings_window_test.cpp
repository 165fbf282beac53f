#include "app/lifecycle.h"
#include "app/measurements/ir_window.h"
#include "app/settings/settings_table.h"
#include "base/files.h"
#include "base/folders.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/sandbox.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

namespace tab = app::settings_tab;
using project::GraphType;
using testing::Contains;
using testing::IsEmpty;

/// A home, and so a cache, of each test's own: tests run before it in the same process leave solves and measurements in
/// theirs. It comes before the window, whose threads must not read the environment while it changes.
struct OwnHome {
    const testing_support::Sandbox sandbox;
};

class SettingsWindowTest : public testing::Test, private OwnHome, public TestWindow {
protected:
    ~SettingsWindowTest() override { set_language(Language::English); }

    void show(std::size_t stored_tab) {
        run_until([&] { return app.audio.initialization_state() != capture::InitializationState::InProgress; });
        app.windows.settings_open = true;
        app.windows.settings_tab = stored_tab;
        frame();
        use_window_titled(tr("Settings", "Réglages"));
    }

    void fill_libraries() {
        settings.mic_calibrations = {{"A measurement microphone with a very long name.txt", -0.74,
                                      dsp::Curve{{20, -1.5}, {200, 0}, {2000, 0.2}, {9000, 2.4}, {20000, -1}},
                                      "7000001"}};
        settings.soundcard_calibrations = {{"Interface", dsp::Signal{0.5, 0.05}, 48000}, {"Broken", dsp::Signal{1}, 0}};
        app.project.speakers[0].mic_calibration_full = settings.mic_calibrations[0];
    }

    project::Settings& settings = app.settings;
    project::AudioSettings& audio = app.settings.audio_settings;
};

TEST_F(SettingsWindowTest, EveryRowOfTheTableHasAPlaceOfItsOwn) {
    std::vector<app::Setting> rows(app::preferences().begin(), app::preferences().end());
    rows.insert(rows.end(), app::audio_preferences().begin(), app::audio_preferences().end());
    const auto values = [&] {
        std::vector<double> all;
        for (const app::Setting& row : rows)
            all.push_back(row.get(app.setting_values()));
        return all;
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const app::Setting& row = rows[index];
        const bool is_choice = row.kind == app::SettingKind::Choice;
        EXPECT_TRUE(is_choice ? row.current_choice(app.setting_values()) != nullptr
                              : row.range.contains(row.get(app.setting_values())))
            << row.key;
        const double first = is_choice ? row.choices.front().value : row.range.min;
        const double last = is_choice ? row.choices.back().value : row.range.max;
        std::vector<double> expected = values();
        expected[index] = row.get(app.setting_values()) == first ? last : first;
        row.set(app.setting_targets(), expected[index]);
        EXPECT_EQ(values(), expected) << row.key << ' ' << row.member;
    }
    app::setting("verbose_logging").set(app.setting_targets(), 0);

    app::setting("ir_margin_before_ms").set(app.setting_targets(), 12.34);
    EXPECT_EQ(settings.ir_margin_before_ms, 12.3);
    app::setting("input_gain_compensation_db").set(app.setting_targets(), 1.3);
    EXPECT_EQ(audio.input_gain_compensation_db, 1.5);
}

TEST_F(SettingsWindowTest, OldAndUnknownTabsAreRepaired) {
    show(tab::former_calibration);
    EXPECT_EQ(app.windows.settings_tab, tab::calibration);
    show(9);
    EXPECT_TRUE(has("Unknown settings tab."));
    click("Graphs");
    EXPECT_EQ(app.windows.settings_tab, tab::graphs);
}

TEST_F(SettingsWindowTest, NothingIsClippedInEitherLanguage) {
    fill_libraries();
    audio.timing_reference_mode = project::TimingReferenceMode::Electric;
    audio.measurement_output_channel = 1;
    audio.output_device_name = "An interface that was unplugged and has a long name";
    for (const Language language : {Language::English, Language::French})
        for (const std::size_t each : {tab::general, tab::graphs, tab::audio, tab::calibration}) {
            set_language(language);
            show(each);
            resize({720, 400});
            EXPECT_THAT(clipped_labels(), IsEmpty()) << each;
        }
}

TEST_F(SettingsWindowTest, TheLookAndTheLanguageChangeAtOnceAndOnlyTheSchemeIsForgotten) {
    const auto is_dark = [&] { return render().pixels.front().r < 128; };
    show(tab::general);
    EXPECT_TRUE(is_dark());
    app.system_prefers_dark = [] { return false; };
    click("💻 System");
    EXPECT_TRUE(run_until([&] { return !app.appearance.dark(); }));
    EXPECT_FALSE(is_dark());
    click("☀ Light");
    choose("UI Color Scheme", "Blue");
    EXPECT_THAT(render().pixels, Contains(gui::Color::rgb(28, 112, 160)));
    choose("Language", "Français");
    EXPECT_TRUE(has("Réglages généraux"));

    app::on_exit(app);
    const app::TestApp next(app.folder / "app.ron");
    EXPECT_EQ(next.appearance.theme, app::ThemePreference::Light);
    EXPECT_EQ(next.appearance.color_scheme, gui::ColorScheme::Red);
    EXPECT_EQ(next.settings.language, project::LanguagePreference::French);
}

TEST_F(SettingsWindowTest, HidingTheManualFirDelaysClearsThemAndForcesTheAlignment) {
    open(engine::fixtures::two_way());
    show(tab::general);
    EXPECT_FALSE(control("Auto causal alignment").enabled);
    // The greyed row names the option that greys it.
    hover("Auto causal alignment");
    EXPECT_TRUE(shows("Auto causal alignment is required when manual FIR delay compensation is disabled."));
    toggle("Show manual FIR delay compensation");
    toggle("Auto causal alignment");
    EXPECT_FALSE(settings.enable_auto_causal_alignment);
    app.project.speakers[1].fir_comp_delay_ms = app.project.global_cor.fir_comp_delay_ms = 2;
    toggle("Show manual FIR delay compensation");
    EXPECT_EQ(app.project.speakers[1].fir_comp_delay_ms + app.project.global_cor.fir_comp_delay_ms, 0);
    EXPECT_TRUE(settings.enable_auto_causal_alignment);
}

TEST_F(SettingsWindowTest, TheClippingSettingsReachTheWarnings) {
    project::Project loud = engine::fixtures::two_way();
    loud.speakers[1].iir_filters = {{{.freq = 6000.0, .gain_db = 30.0}}, true};
    open(std::move(loud));
    show(tab::general);
    const auto warns = [&] {
        run_until_at_rest();
        return app.engine.driver_clipping(1).has_value();
    };
    enter("Threshold", "-50");
    EXPECT_EQ(settings.clipping_threshold_db, -5);
    EXPECT_TRUE(warns());
    toggle("Clipping detection");
    EXPECT_FALSE(warns());
    EXPECT_FALSE(control("Threshold").enabled);
}

TEST_F(SettingsWindowTest, ClearingTheCacheLeavesOtherFiles) {
    ASSERT_TRUE(create_folders(*cache_dir() / "bem"));
    ASSERT_TRUE(write_file_atomically(*cache_dir() / "other", "kept"));
    ASSERT_TRUE(write_file_atomically(*cache_dir() / "bem/solved", ""));
    std::filesystem::resize_file(*cache_dir() / "bem/solved", 370'000'000);
    show(tab::general);
    EXPECT_TRUE(has("0.37 GB used"));
    click("Clear the cache");
    EXPECT_TRUE(has("0.00 GB used"));
    EXPECT_TRUE(std::filesystem::remove(*cache_dir() / "other"));
}

TEST_F(SettingsWindowTest, GraphSettingsKeepTheirLimitsAndEachSectionResets) {
    show(tab::graphs);
    choose("Plot resolution", "16k points (faster)");
    toggle("Steep crossover smoothing");
    enter("IIR Filters", "-500");
    enter("Min frequency (Hz)", "50000");
    enter("Max frequency (Hz)", "5");
    enter("Drivers range (dB)", "80");
    enter("Sonogram lower bound (dB)", "-200");
    choose("Sonogram normalization", "Normalize to 0°");
    enter("Spectrogram lower bound (dB)", "-45");
    choose("Spectrogram axes", "Freq × Time");
    settings.spectrogram_resolution = 1000;
    frame();
    EXPECT_TRUE(shows("High (4096)")) << "an edited state file's size is computed as the high one";
    choose("Spectrogram detail", "Ultra (8192)");
    enter("Margin after (ms)", "12,34");
    toggle("Show raw response when filter windows are open");
    toggle("📉 HD");
    toggle("Sound Power");
    const gui::Widget first = find("📊 Frequency Response");
    drag(first, {0, find("⏱ Group Delay").rect.bottom() - first.rect.center().y});

    EXPECT_EQ(settings.fft_len(), 16384U);
    EXPECT_EQ(settings.threshold_gd_iir_db, -120);
    EXPECT_EQ(settings.freq_axis_min_hz, 23999);
    EXPECT_EQ(settings.freq_axis_max_hz, 24000);
    EXPECT_EQ(settings.sonogram_lower_bound_db, -100);
    EXPECT_EQ(app.analysis.directivity_sonogram.sonogram_normalization,
              project::SonogramNormalization::NormalizeTo0deg);
    EXPECT_EQ(settings.spectrogram_default_min_db, -45);
    EXPECT_EQ(app.analysis.spectrogram.display_min_db, -45);
    EXPECT_TRUE(settings.spectrogram_default_swap_axes && app.analysis.spectrogram.swap_axes);
    EXPECT_EQ(settings.spectrogram_resolution, 8192U);
    EXPECT_EQ(settings.ir_margin_after_ms, 12.3);
    EXPECT_TRUE(settings.default_show_thd && !app.project.show_thd);
    EXPECT_EQ(settings.graph_order[2], GraphType::Frequency);

    for (std::size_t section = 0; section < 11; ++section) {
        const project::Settings before = settings;
        click("Reset", section);
        EXPECT_NE(settings, before) << section;
    }
    EXPECT_EQ(settings, project::Settings{.audio_settings = audio});
    EXPECT_TRUE(app.project.adaptive_crossover_smoothing);
    // The open sonogram and spectrogram follow their sections' resets.
    EXPECT_EQ(app.analysis.directivity_sonogram.sonogram_normalization, project::SonogramNormalization::GlobalMax);
    EXPECT_EQ(app.analysis.spectrogram.display_min_db, -30);
    EXPECT_FALSE(app.analysis.spectrogram.swap_axes);
}

TEST_F(SettingsWindowTest, APluggedInMicrophoneBringsItsRateAndChannelsAndStaysChosenOnceUnplugged) {
    show(tab::audio);
    EXPECT_TRUE(has("(10.7ms @ 48000Hz)"));
    choose("Input Channel (Mic)", "2");
    app.sound->with_rig([](audio::VirtualRig& rig) {
        rig.devices.inputs.push_back(audio::virtual_device("USB mic", {44100, 96000}, 1));
    });
    advance(2.5);
    // The devices are counted and listed beside the frames.
    ASSERT_TRUE(run_until([&] { return app.audio.devices(capture::Direction::Input).size() == 2; }));
    choose("Input Device", "USB mic");
    EXPECT_THAT(app.toast_texts(), Contains("Sample rate auto-adjusted to 44100 Hz to match new input device."));
    EXPECT_EQ(audio.measurement_input_channel, 0U);
    EXPECT_TRUE(has("✅ Audio configuration is valid"));

    click(control("Mode"));
    EXPECT_FALSE(find("Electric (needs ≥2 in + ≥2 out)").enabled);
    click("Acoustic (5-20kHz chirp)");
    choose("Reference Output", "1");
    EXPECT_TRUE(has("⚠ Different channel than sweep"));

    app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices.inputs.pop_back(); });
    click("🔄 Refresh Devices");
    ASSERT_TRUE(run_until([&] { return app.audio.devices(capture::Direction::Input).size() == 1; }));
    EXPECT_THAT(app.toast_texts(), Contains("Devices refreshed successfully"));
    EXPECT_EQ(audio.input_device_name, "USB mic");
    EXPECT_TRUE(has("not available") && shows("❌") && !has("Input Channels"));
}

TEST_F(SettingsWindowTest, WithoutASoundCardTheRateSaysThatNoDeviceIsThere) {
    app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices = {}; });
    show(tab::audio);
    click("🔄 Refresh Devices");
    ASSERT_TRUE(run_until([&] { return app.audio.devices(capture::Direction::Input).empty(); }));
    frame();
    EXPECT_TRUE(has("⚠ No devices found!"));
    EXPECT_TRUE(has("No device"));
    EXPECT_FALSE(has("Invalid") || has("0 rates") || has("(10.7ms @ 48000Hz)"));
}

TEST_F(SettingsWindowTest, AChosenPlugInWhoseServerIsNotRunningStaysOfferedAndSaysWhy) {
    audio.input_device_name = "jack";
    app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices.without_server = {"jack"}; });
    show(tab::audio);
    click("🔄 Refresh Devices");
    ASSERT_TRUE(run_until([&] { return !app.audio.devices_without_server().empty(); }));
    EXPECT_TRUE(has("not available"));
    click(control("Input Device"));
    EXPECT_TRUE(has("jack (its server is not running)"));
    EXPECT_EQ(audio.input_device_name, "jack");
}

TEST_F(SettingsWindowTest, TheDefaultEndFrequencyCanBeAuto) {
    show(tab::audio);
    for (const auto& [typed, stored] : {std::pair{"8000", 8000.0}, {"AUTO", 0}, {"200000", 0}, {"0.5", 0}}) {
        enter("Default End Freq", typed);
        EXPECT_EQ(audio.default_sweep_end_freq, stored) << typed;
    }
    EXPECT_EQ(control("Default End Freq").value, "Auto");
}

TEST_F(SettingsWindowTest, ASoundcardIsMeasuredNamedPreviewedAndDeleted) {
    fill_libraries();
    show(tab::calibration);
    click("Start Measurement");
    app::repeat_until([&] {
        advance(0.05);
        return has("Measurement complete.");
    });
    enter("Name", " Interface");
    EXPECT_TRUE(has("Name already in use") && !find("Save").enabled);
    enter("Name", "New");
    click("Save");
    ASSERT_EQ(settings.soundcard_calibrations.size(), 3U);
    choose("Default calibration", "New", 1);

    click("Plot", 2);
    EXPECT_TRUE(has("No data."));
    use_window_titled("Settings");
    click("Plot", 3);
    EXPECT_THAT(window_titles(), Contains("Soundcard Calibration – New"));
    use_window_titled("Settings");
    click("Remove this calibration", 3);
    EXPECT_EQ(window_titles().size(), 2U);
    EXPECT_FALSE(settings.default_soundcard_calibration);
}

TEST_F(SettingsWindowTest, ASoundcardMeasurementThatCannotStartSaysWhyInTheSettings) {
    show(tab::calibration);
    app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices.inputs.clear(); });
    click("Start Measurement");
    // The devices are listed beside the frames first.
    EXPECT_TRUE(run_until([&] { return !app.loopback.engine.measuring(); }));
    app.toasts.dismiss_all(); // Those are the main window's, which this one covers.
    frame();
    EXPECT_TRUE(shows("is not available. Plug it in")) << tr(app.loopback.engine.failure_text);
}

TEST(SplSection, AReadingThatCannotStartSaysWhyInItsWindow) {
    TestWindow korvel;
    app::TestApp& app = korvel.app;
    app.sound->with_rig([](audio::VirtualRig& rig) { rig.devices.inputs.clear(); });
    app::open_driver_ir_window(app.ir_window_context(), 0);
    korvel.frame();
    korvel.click("Measurement Calibration");
    korvel.click("Calibrate SPL...");
    korvel.click("Read the input");
    // The reading lists the devices afresh, and once more, beside the frames.
    app::repeat_until([&] {
        korvel.frame();
        return !app.ir_sessions[0].spl_panel.busy();
    });
    app.toasts.dismiss_all(); // Those are the main window's, which this one covers.
    korvel.frame();
    EXPECT_TRUE(korvel.shows("is not available. Plug it in"));
    korvel.click("Cancel");
    korvel.click("Calibrate SPL...");
    EXPECT_FALSE(korvel.shows("is not available. Plug it in"));
}

TEST(SplSection, CalibratesWithASoundLevelMeter) {
    TestWindow korvel;
    app::TestApp& app = korvel.app;
    app::open_driver_ir_window(app.ir_window_context(), 0);
    korvel.frame();
    korvel.click("Measurement Calibration");
    korvel.click("Calibrate SPL...");
    korvel.choose("Method", "Sound level meter + pink noise");
    EXPECT_FALSE(korvel.control("Meter reading").enabled);
    korvel.enter("Noise level", "0");
    korvel.click("Play the noise");
    EXPECT_LT(app.ir_sessions[0].spl_panel.noise_level_db(), -8);
    EXPECT_FALSE(korvel.control("Method").enabled);
    EXPECT_FALSE(korvel.find("🎤 Measure").enabled);
    app::repeat_until([&] {
        korvel.advance(0.25);
        return korvel.has("Input level");
    });
    korvel.click("Stop");
    EXPECT_TRUE(korvel.has("Last reading") && !korvel.find("Apply calibration").enabled);
    korvel.enter("Meter reading", "50");
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
    korvel.click("Apply calibration");
    EXPECT_EQ(app.project.speakers[0].spl_calibration.value().reference_spl_db, 50);
    korvel.toggle("Show in dB SPL");
    EXPECT_FALSE(app.project.speakers[0].spl_calibration->enabled);
    korvel.click("Remove");
    EXPECT_TRUE(korvel.has("No SPL calibration"));
}

} // namespace
} // namespace korvel::ui
