#include "agent/tests/support/slice_rig.h"
#include "agent/views/view_tools.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/exports/export_dialogs.h"
#include "app/tests/support/ir_window_parts.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/linking.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using namespace engine::fixtures;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

/// The view tools called with their own slice: a project, its engine and commit, the windows and the analysis windows,
/// the DSP3 manager, the export dialogs and the turntable, without the application. Each frame follows the directivity
/// window's sonograms before its commit, as the application's frame does.
struct ViewRig : ToolRig<ViewToolsSlice> {
    ViewRig() : ToolRig(project::default_project(), view_tools(), view_slice) {}

    static ViewToolsSlice view_slice(SliceRig& rig) {
        ViewRig& viewing = static_cast<ViewRig&>(rig);
        return {.project = viewing.project,
                .settings = viewing.settings,
                .graph_state = viewing.graph_state,
                .windows = viewing.windows,
                .analysis_windows = viewing.analysis_windows,
                .dsp3 = viewing.dsp3,
                .exports = viewing.exports,
                .rotation_table = viewing.parts.rotation_table,
                .engine = viewing.engine,
                .clock = viewing.clock,
                .report = viewing.commits().report,
                .open_driver_ir_window =
                    [&viewing](std::size_t driver) { app::open_driver_ir_window(viewing.parts.context(), driver); },
                .open_directivity_window =
                    [&viewing] {
                        return app::open_directivity_window(viewing.analysis_windows.directivity, viewing.project,
                                                            viewing.clock);
                    }};
    }

    void frame() override {
        parts.poll();
        app::update_directivity_window(analysis_windows.directivity, {project, settings, analysis.directivity_sonogram,
                                                                      engine, frames, toasts, wake_up});
        ToolRig::frame();
    }

    app::IrWindowParts parts{*this};
    app::Dsp3ManagerState dsp3;
    app::ExportDialogs exports;
};

TEST(ShowWindow, TheRoomAnalysisOpensOnlyOnARoomCalibration) {
    ViewRig app;
    app.open(two_way());
    EXPECT_EQ(app.refused("show_window", R"({"window":"room_analysis"})"),
              "The Room Analysis window reads a Room Calibration project's measurements; this project designs a "
              "loudspeaker.");
    std::vector<double> ir(24000);
    ir[100] = 1.0;
    app.open(room({ir}));
    EXPECT_THAT(app.ok("show_window", R"({"window":"room_analysis"})"), StartsWith("Opened: The Room Analysis window"));
    EXPECT_TRUE(app.windows.room_analysis_open);
}

TEST(SetView, ChangesWhatIsGivenAndTheCurvesFollow) {
    ViewRig app;
    app.open(two_way_with_orbits(60));
    app.settings.assistant_allow_changes = false;
    app.graph_state.iir.impulse.auto_x = false;
    EXPECT_THAT(app.ok("set_view", R"({"show_phase":null})"), StartsWith("# View\nNothing to change. The view now:\n"));
    EXPECT_EQ(
        app.ok("set_view", R"({"display_mode":"iir","smoothing":"ERB","hd_display":"db_relative","show_etc":true,
                     "show_phase":false,"show_di":false,"show_sound_power":true,"focus_on_sum_ir":true,"vertical_angle":60})"),
        "# View\nDone (the view is no undo step: undo leaves it and takes back the edit before it). The view now:\n"
        "- display_mode: iir; smoothing: erb; hd_display: db_relative\n"
        "- Graphs shown: frequency, group_delay, impulse, etc\n"
        "- Curves shown with the drivers: sum, listening_window, predicted_in_room, sound_power\n"
        "- unwrap_phase off, time_centered_phase off, normalize_irs off, focus_on_sum_ir on, sync_x_axis on, "
        "adaptive_crossover_smoothing on\n"
        "- Angle shown: at 60° vertical\n"
        "- Note: The energy-time curves are drawn in Room Calibration only.\n"
        "- Note: The angle applies to the drivers' graphs (display_mode drivers).\n");
    app.run_until_at_rest();
    EXPECT_TRUE(app.graph_state.iir.impulse.auto_x);
    EXPECT_FALSE(app.engine.directivity().sound_power_pts.empty());
    EXPECT_NEAR(db_at(app.engine.totals().angle_spk.resp_pts, 1000.0), -6.0, 0.1);

    app.ok("set_view", R"({"horizontal_angle":0})");
    EXPECT_EQ(static_cast<const project::DisplayAngle&>(app.settings), (project::DisplayAngle{0, 0, false}));
}

TEST(SetView, ARefusalChangesNothing) {
    ViewRig app;
    app.open(two_way());
    const project::ProjectView before = app.project.view();
    const std::pair<const char*, const char*> refusals[] = {
        {R"("smoothing":"1/8")", "smoothing 1/8: none, 1/48, 1/24, 1/12, 1/6, 1/3, erb."},
        {R"("hd_display":"Percent")", "hd_display Percent: percent, db_relative, db_absolute."},
        {R"("horizontal_angle":30,"vertical_angle":10)", "The graphs show one plane at a time"},
        {R"("horizontal_angle":30)", "No enabled driver is measured at 30° horizontal."},
        {R"("show_phase":"yes")", R"(show_phase "yes": true or false.)"},
    };
    for (const auto& [member, reason] : refusals) {
        const Json params = json(sformat(R"({{"display_mode":"fir","show_step":true,{}}})", member));
        EXPECT_THAT(app.call_unchecked("set_view", params).error(), StartsWith(reason));
        EXPECT_EQ(app.project.view(), before);
    }

    app.open(room({pulse(100)}));
    EXPECT_EQ(app.refused("set_view", R"({"horizontal_angle":30})"), "Room Calibration has no off-axis angles.");
    EXPECT_THAT(app.ok("set_view", R"({"display_mode":"fir","show_rfz":true,"show_di":true})"),
                EndsWith("on axis\n- Note: Directivity curves are not drawn in Room Calibration.\n- Note: The room's "
                         "overlays are drawn in the Measurements view only (display_mode \"drivers\").\n"));
}

/// A two-way whose every window can show, with each window of show_window and its open flag.
struct EveryWindow : testing::Test {
    EveryWindow() {
        project::Project project = two_way();
        project::Driver& tweeter = project.speakers[1];
        measure(tweeter, {30, 0}, pulse(100)); // The directivity window shows the angles about the axis.
        tweeter.has_lp_filter = tweeter.has_corr_filter = tweeter.iir_filters.enabled = true;
        project.has_global_corr_filter = project.global_iir.enabled = true;
        app.open(project);
    }

    ViewRig app;

    /// Each window of show_window, its driver and its open flag, which the project's drivers hold once it is open.
    std::vector<std::tuple<const char*, const char*, bool*>> every_window() {
        app::WindowState& windows = app.windows;
        app::TargetCurveWindows& targets = windows.target_curve_windows;
        return {
            {"ir_management", "2", &windows.speaker_ir_windows[1].is_open},
            {"low_pass", "2", &windows.lp_wins_open[1]},
            {"high_pass", "2", &windows.hp_wins_open[1]},
            {"correction", "2", &windows.corr_wins_open[1]},
            {"iir", "2", &windows.iir_wins_open[1]},
            {"global_correction", "null", &windows.global_corr_win_open},
            {"global_iir", "null", &windows.global_iir_win_open},
            {"correction_target", "2", &targets.driver_fir_correction_open[1]},
            {"correction_target", "null", &targets.global_fir_correction_open},
            {"auto_eq_target", "2", &targets.driver_auto_eq_open[1]},
            {"auto_eq_target", "null", &targets.global_auto_eq_open},
            {"phase_target", "2", &targets.driver_phase_open[1]},
            {"phase_target", "null", &targets.system_phase_open},
            {"global_phase_target", "null", &targets.global_phase_open},
            {"directivity", "null", &app.analysis_windows.directivity.open},
            {"spectrogram", "null", &app.analysis_windows.spectrogram.open},
            {"distortion_ir", "null", &app.analysis_windows.distortion_ir.open},
            {"sweep_spectrogram", "null", &app.analysis_windows.sweep_spectrogram.open},
            {"hfd_export", "null", &app.exports.hfd.open},
            {"dsp_manager", "null", &app.dsp3.open},
            {"settings", "null", &windows.settings_open},
        };
    }
};

TEST_F(EveryWindow, EachOpensOnce) {
    const app::WindowState& windows = app.windows;
    for (const auto& [window, driver, open] : every_window()) {
        const std::string arguments = sformat(R"({{"window":"{}","driver":{}}})", window, driver);
        EXPECT_THAT(app.ok("show_window", arguments), StartsWith("Opened: ")) << arguments;
        EXPECT_TRUE(*open) << arguments;
        EXPECT_THAT(app.ok("show_window", arguments), HasSubstr(" was already open")) << arguments;
    }
    // The project's window, whatever driver is given.
    EXPECT_EQ(app.ok("show_window", R"({"window":"global_phase_target","driver":2})"),
              "The global correction's own phase target window was already open (the user may need to bring it to the "
              "front).");
    EXPECT_THAT(app.ok("show_window", R"({"window":"settings","tab":"ai_assistant"})"),
                HasSubstr("its ai_assistant tab"));
    EXPECT_EQ(windows.settings_tab, app::settings_tab::assistant);
    EXPECT_THAT(app.ok("show_window", R"({"window":"settings","tab":"rotation_table"})"),
                HasSubstr("its rotation_table tab"));
    EXPECT_EQ(windows.settings_tab, app::settings_tab::rotation_table);
    // The directivity window made its sonograms afresh when it opened, before it was said to be open.
    EXPECT_FALSE(app.analysis_windows.directivity.needs_regeneration);
    EXPECT_FALSE(app.analysis_windows.directivity.settle_until);
}

/// A window that closes in the frame that draws it, as one with nothing to show does, is not said to be open.
TEST_F(EveryWindow, NoneIsSaidToBeOpenThatClosedAsItWasShown) {
    for (const auto& [window, driver, open] : every_window()) {
        const std::string arguments = sformat(R"({{"window":"{}","driver":{}}})", window, driver);
        app.while_waiting = [open] { *open = false; };
        EXPECT_THAT(app.refused("show_window", arguments),
                    testing::AnyOf(HasSubstr("closed as soon as it was shown."),
                                   StartsWith("No measurements available for directivity sonogram: ")))
            << arguments;
    }
}

TEST(ShowWindow, RefusesWhatCouldNotBeSeen) {
    ViewRig app;
    app.open(two_way());
    const app::WindowState before = app.windows;
    const std::pair<const char*, const char*> refusals[] = {
        {R"({"window":"low_pass","driver":2})", "Driver 2's FIR low-pass is off, and its window shows only while"},
        {R"({"window":"phase_target","driver":1})", "Driver 1's FIR correction is off: its phase target window"},
        {R"({"window":"correction_target","driver":1})", "Driver 1's FIR correction is off: its target window"},
        {R"({"window":"correction_target"})", "The global FIR correction is off: its target window"},
        {R"({"window":"global_phase_target"})", "The global FIR correction is off: its phase target window"},
        {R"({"window":"global_phase_target","driver":2})", "The global FIR correction is off: its phase target window"},
        {R"({"window":"global_phase_target","driver":3})", "There is no driver 3"},
        {R"({"window":"auto_eq_target","driver":1})", "Driver 1's IIR filters are off, and the Auto EQ target window"},
        {R"({"window":"auto_eq_target"})", "The global IIR filters are off, and the Auto EQ target window"},
        {R"({"window":"global_iir"})", "The global IIR filters are off"},
        {R"({"window":"iir"})", "Say which driver"},
        {R"({"window":"settings","tab":"colours"})", "tab colours: general, graphs"},
        {R"({"window":"door"})", "window door: ir_management, low_pass"},
        {R"({"window":"settings","driver":1})", "driver 1: the window settings is no driver's."},
        {R"({"window":"global_iir","driver":"x"})", R"(driver "x": the window global_iir is no driver's.)"},
    };
    for (const auto& [arguments, reason] : refusals)
        EXPECT_THAT(app.refused("show_window", arguments), StartsWith(reason));
    EXPECT_EQ(app.windows, before);

    // The sonograms show every measured angle, the axis alone included; without any measurement there is nothing.
    EXPECT_THAT(app.ok("show_window", R"({"window":"directivity"})"), StartsWith("Opened: The Directivity Analysis"));
    app.analysis_windows.directivity.open = false;
    project::Project unmeasured = two_way();
    for (project::Driver& driver : unmeasured.speakers)
        driver.measurements.clear();
    app.open(std::move(unmeasured));
    EXPECT_THAT(app.refused("show_window", R"({"window":"directivity"})"),
                StartsWith("No measurements available for directivity sonogram: the Directivity "));

    // Time and angle are a loudspeaker's: a room has no directivity or harmonics to show.
    app.open(engine::fixtures::room({dsp::Signal(480, 0.0)}));
    EXPECT_EQ(app.refused("show_window", R"({"window":"directivity"})"),
              "The Directivity Analysis is for Loudspeaker Design and Hypex FusionAmp projects.");
    EXPECT_EQ(app.refused("show_window", R"({"window":"distortion_ir"})"),
              "The Distortion IR window is for Loudspeaker Design and Hypex FusionAmp projects.");
    EXPECT_FALSE(app.analysis_windows.directivity.open || app.analysis_windows.distortion_ir.open);
    EXPECT_EQ(app.ok("show_window", R"({"window":"spectrogram"})"),
              "Opened: The CQT spectrogram window (on-axis sum).");
}

TEST(GetSettings, ReportsSettingsLinksAndClipping) {
    ViewRig app;
    project::Project project = two_way();
    project::link_crossover_filters(project, {0, project::CrossoverSide::Lp}, {1, project::CrossoverSide::Hp});
    project.speakers[0].iir_filters = {{{.gain_db = 20.0}}, true};
    app.open(project);
    app.settings.audio_settings.timing_reference_mode = project::TimingReferenceMode::Electric;
    app.exports.iir_export_format = io::IirExportFormat::MiniDspText;
    const std::string text = app.ok("get_settings");
    for (
        const char* line : {
            "# Korvel settings\n\n## Audio\n- Host: ",
            "- Timing reference: electric loopback, output 2 to input 2, -6.0 dBFS; offset 5.000 ms\n",
            "(drivers: GD −20 dB, phase −20 dB, THD −20 dB)\n",
            "(set_view changes it)\n- display_mode: drivers;",
            "- FIR format: Binary - f32; IIR format: MiniDSP; export padding 0 taps\n",
            "- Crossover link 1: Driver 1 low-pass, Driver 2 high-pass; shared: slope, frequency, Kaiser β, causality, taps\n",
            "; results calculated at 2.00 m\n",
            "- Clipping: Driver 1, ",
        })
        EXPECT_THAT(text, HasSubstr(line));
}

} // namespace
} // namespace korvel::agent
