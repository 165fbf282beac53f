#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/new_project.h"
#include "ui/side_panel/tests/support/panel_scenes.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using engine::fixtures::driver_at;
using engine::fixtures::pulse;
using fixtures::amplifier_project;
using fixtures::measured_loudspeaker;
using Speaker = project::Driver; // In a test, `Driver` is what drives the window.
using project::FirPosition;
using testing::ElementsAre;

constexpr std::string_view remove_driver = "Remove this driver";
constexpr std::string_view move_up = "Move this driver up in the display order";
constexpr std::string_view paste = "Paste copied parameters onto this driver (IRs and name preserved)";

struct SidePanel : testing::Test, TestWindow {
    project::Project& project = app.project;

    template <class T, class Owner>
    std::vector<T> each_driver(T Owner::*member) const {
        std::vector<T> values;
        for (const Speaker& driver : project.drivers())
            values.push_back(driver.*member);
        return values;
    }

    /// Types a value and waits for its curves.
    void set(std::string_view label, std::string_view text, std::size_t nth = 0) {
        enter(label, text, nth);
        run_until_at_rest();
    }
};

TEST_F(SidePanel, DraggingADriverCarriesItsWindowsAndItsFoldAlong) {
    open(measured_loudspeaker(4));
    click("Open low-pass filter configuration window");
    EXPECT_TRUE(app.windows.lp_wins_open[0]);
    use_window_titled(window_titles().front());
    for (const char* title : {"Driver 4", "Driver 3", "Driver 2", "Driver 1"})
        click(title);
    EXPECT_FALSE(has("Manage IR"));

    drag(find("Driver 1").rect.center(), find("Driver 4").rect.center() + gui::Vec2{0, 12});
    EXPECT_THAT(each_driver(&Speaker::id), ElementsAre(1, 2, 3, 0));
    EXPECT_FALSE(app.windows.lp_wins_open[0]);
    EXPECT_TRUE(app.windows.lp_wins_open[3]);

    click("Driver 4");
    click(move_up, 0);
    EXPECT_THAT(each_driver(&Speaker::id), ElementsAre(1, 2, 0, 3));
    EXPECT_LT(find("Manage IR").rect.top(), find("Driver 4").rect.top());
}

TEST_F(SidePanel, DriversAreAddedUpToFiftyAndRemovedDownToOne) {
    EXPECT_FALSE(has(remove_driver) || has(move_up) || has("Auto-level"));
    EXPECT_FALSE(has("Gain (dB)") || control("Correction").enabled || control("Global FIR").enabled);
    click("+ Add Driver");
    EXPECT_FALSE(find(move_up, 0).enabled);
    click(remove_driver, 0);
    EXPECT_THAT(each_driver(&Speaker::id), ElementsAre(1));

    project::Project full = project::new_project(project::LoudspeakerDesign{}, {});
    full.speakers.resize(full.n_speakers = 49);
    open(full);
    click("+ Add Driver");
    EXPECT_EQ(project.n_speakers, 50u);
    EXPECT_FALSE(has("+ Add Driver"));
}

TEST_F(SidePanel, SoloAllAndPasteAreUndoSteps) {
    open(measured_loudspeaker(3));
    click("Solo", 1);
    EXPECT_THAT(each_driver(&Speaker::enabled), ElementsAre(false, true, false));
    EXPECT_FALSE(has("Auto-align delays"));
    click("All", 2);
    EXPECT_THAT(each_driver(&Speaker::enabled), ElementsAre(true, true, true));

    set("Gain (dB)", "-4,5", 2);
    EXPECT_FALSE(find("📥").enabled);
    EXPECT_EQ(find("📥").disabled_reason, "Copy the parameters of a driver with 📋 first");
    click("📋", 2);
    click(paste, 1);
    run_until_at_rest();
    EXPECT_THAT(each_driver(&Speaker::gain), ElementsAre(0.0, -4.5, -4.5));
    key(gui::Key::Z, {.ctrl = true});
    EXPECT_THAT(each_driver(&Speaker::gain), ElementsAre(0.0, 0.0, -4.5));
}

TEST_F(SidePanel, AutoTuningActsAtOnceAndEndsWithAnEditByHand) {
    project::Project late_woofer = measured_loudspeaker(2);
    late_woofer.speakers[0].measurements = driver_at(0, pulse(148)).measurements;
    open(late_woofer);
    click("Auto-align delays");
    click("Auto-level");
    run_until_at_rest();
    EXPECT_NEAR(project.speakers[1].time_delay_ms, 1.0, 1e-9);
    EXPECT_EQ(app.toast_texts().size(), 2u);

    toggle("Invert Polarity");
    EXPECT_TRUE(project.speakers[0].has_inverted_polarity && project.auto_level && project.auto_align_delays);
    set("Time Delay (ms)", "5000");
    EXPECT_EQ(project.speakers[0].time_delay_ms, 1000.0);
    EXPECT_TRUE(project.auto_level && !project.auto_align_delays);
    set("Gain (dB)", "2");
    EXPECT_FALSE(project.auto_level);
}

TEST_F(SidePanel, ATunerSwitchedOnWaitsForTheRebuildBesideTheFramesBeforeItMeasures) {
    // Measurements of ten seconds, whose resampling goes on for many frames.
    constexpr std::size_t long_measurement = 480'000;
    project::Project late_woofer = measured_loudspeaker(2);
    late_woofer.speakers[0].measurements = driver_at(0, pulse(148, 1.0, long_measurement)).measurements;
    late_woofer.speakers[1].measurements = driver_at(1, pulse(100, 1.0, long_measurement)).measurements;
    open(late_woofer);
    for (const auto& [button, kept, fs_idx] :
         {std::tuple{"Auto-align delays", &project::Project::auto_align_delays, std::size_t{4}},
          std::tuple{"Auto-level", &project::Project::auto_level, std::size_t{6}}}) {
        SCOPED_TRACE(button);
        // A rate whose resampling has not begun yet: the tuner must measure what it rebuilds.
        project.fs_idx = fs_idx;
        project.need_update = true;
        click(button);
        // The click does not rebuild on the interface's thread: the tuner waits for the frames to land the rebuild.
        EXPECT_FALSE(project.*kept);
        bool rebuilding_when_kept = true;
        app::repeat_until([&] {
            frame();
            rebuilding_when_kept = app.engine.rebuild_progress().has_value();
            return project.*kept;
        });
        EXPECT_FALSE(rebuilding_when_kept);
        run_until_at_rest();
    }
    EXPECT_NEAR(project.speakers[1].time_delay_ms, 1.0, 1e-6);
    EXPECT_EQ(app.toast_texts().size(), 2u);
}

TEST_F(SidePanel, ARefusedAutoAlignWarnsAndStaysOn) {
    click("+ Add Driver");
    click("Auto-align delays");
    run_until_at_rest();
    EXPECT_THAT(app.toast_texts(),
                ElementsAre("Auto-align needs at least two active drivers with a computed response."));
    EXPECT_TRUE(project.auto_align_delays);
}

TEST_F(SidePanel, ARateThatWouldMakeAMeasurementTooLongIsRefusedAndTold) {
    // A minute before its peak at 1 kHz: 60,001 samples, which 192 kHz would make 11,520,192.
    project::Project speaker = measured_loudspeaker(2);
    Speaker& driver = speaker.speakers[0];
    driver.init_fs = 1000;
    std::vector<double> late(60001);
    late.back() = 1.0;
    driver.measurements.resize(1);
    driver.measurements[0] = {};
    driver.measurements[0].raw_spk_ir = Samples(std::move(late));
    open(std::move(speaker));
    ASSERT_EQ(project.speakers[0].measurements[0].windowed_ir.size(), 60001u);
    choose("Sampling frequency", "192k");
    run_until_at_rest();
    EXPECT_EQ(project.sample_rate(), 48000u);
    EXPECT_THAT(app.toast_texts(),
                ElementsAre("The sample rate stays 48000 Hz: measurement 1 of Driver 1, 60001 samples at 1000 Hz, "
                            "would hold 11520192 samples at 192000 Hz, beyond the 11520000 that a measurement may "
                            "hold."));
}

TEST_F(SidePanel, TargetSettingsAndSwitchesReachTheFilters) {
    open(measured_loudspeaker(2));
    EXPECT_EQ(find("🔗").tooltip, "Linked with Driver 2");
    choose("Sampling frequency", "96k");
    choose("PEQ Q", "Width in octaves");
    set("Filter length (taps)", "8");
    EXPECT_EQ(project.sample_rate(), 96000u);
    EXPECT_EQ(project.iir_q_platform, project::IirQPlatform::Octaves);
    EXPECT_EQ(project.speakers[0].tot_fir_ir.size(), 32u);

    toggle("Per-driver tap lengths");
    set("Filter length (taps)", "256", 1);
    EXPECT_EQ(project.speakers[1].tot_fir_ir.size(), 256u);

    EXPECT_FALSE(has("FIR Offset Delay"));
    app.settings.show_fir_manual_delay_compensation = true;
    frame();
    set("FIR Offset Delay", "-2000");
    EXPECT_EQ(project.speakers[0].fir_comp_delay_ms, -1000.0);

    toggle("Global IIR");
    // The drivers' own are disabled while their IIR filters are off, and say so in its place.
    EXPECT_FALSE(find("Turn on IIR Filters first").enabled);
    click("Open IIR filter configuration window");
    EXPECT_TRUE(app.windows.global_iir_win_open);
}

TEST_F(SidePanel, AnAmplifierLocksWhatItFixes) {
    open(amplifier_project(FirPosition::Output));
    EXPECT_TRUE(has("93.75 kHz") && has("Hypex Filter Design") && has("Hypex FA253 (FIR OUT)") && has(move_up));
    EXPECT_FALSE(has("+ Add Driver") || has(remove_driver) || has("Global Filters"));
    set("Time Delay (ms)", "25");
    EXPECT_EQ(project.speakers[0].time_delay_ms, 19.2);
    set("Filter length (taps)", "10");
    EXPECT_EQ(std::pair(project.n_taps, project.pad_taps), std::pair(16u, 1484u));
    toggle("Per-driver tap lengths");
    EXPECT_THAT(each_driver(&Speaker::n_taps), testing::Each(1500));

    open(amplifier_project(FirPosition::Input));
    EXPECT_TRUE(has("⚠ FIR filters disabled") && has("IIR Filters") && has("Global FIR"));
    EXPECT_FALSE(has("Low Pass") || has("Per-driver tap lengths") || has("Global IIR"));
}

TEST_F(SidePanel, ARoomListsPositionsAndAveragesThem) {
    open(engine::fixtures::room({pulse(100), pulse(120)}));
    EXPECT_FALSE(has("Low Pass") || has("Gain (dB)") || has("Per-driver tap lengths") || has(paste));
    toggle("Shared phase");
    choose("Average", "Aligned");
    EXPECT_EQ(project.room_average, project::RoomAverage::Aligned);
    EXPECT_FALSE(project.room_shared_phase || has("Shared phase"));

    click("+ Add Measurement");
    EXPECT_TRUE(has("Measurement 3") && has("No IR loaded"));
    click("Remove this measurement", 0);
    EXPECT_EQ(project.speakers[0].measurements[0].raw_spk_ir[120], 1.0);
    click("Manage IR", 1);
    EXPECT_TRUE(app.windows.speaker_ir_windows[1].is_open);
}

TEST_F(SidePanel, AnotherProjectShowsItsListFromTheTop) {
    open(measured_loudspeaker(4));
    const float top = find("Driver 1").rect.top();
    move_to(find("Driver 1").rect.center());
    wheel({0, -10});
    ASSERT_FALSE(has("Driver 1") && find("Driver 1").rect.top() == top);
    open(measured_loudspeaker(4));
    EXPECT_EQ(find("Driver 1").rect.top(), top);
}

TEST_F(SidePanel, NothingIsCutOffInTheSmallestWindow) {
    const ScopeExit restore([] { set_language(Language::English); });
    resize({1000, 700});
    app.settings.show_fir_manual_delay_compensation = true;
    for (const auto& [name, scene] : fixtures::panel_scenes()) {
        open(scene);
        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            frame();
            EXPECT_THAT(clipped_labels(), testing::IsEmpty()) << name;
        }
    }
}

} // namespace
} // namespace korvel::ui
