#include "app/commit.h"
#include "app/history/undo.h"
#include "engine/tests/support/loudspeakers.h"
#include "gui/plot/plot.h"
#include "gui/widgets/containers.h"
#include "ui/filters/target_editor.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::ui {
namespace {

using dsp::Curve;
using gui::MouseButton;

/// The editor alone, where a test can see the view of its plot.
struct TargetEditor : testing::Test {
    dsp::TargetCurveConfig config{.points = {{100, 0}, {1000, -4}, {10000, -8}}};
    gui::PlotMemory plot;
    gui::Driver user{[this](gui::Ui& ui) {
                         gui::themed_central_panel(
                             ui, [&] { show_target_curve_editor(ui, config, {.nyquist_hz = 24000}, {}); });
                         plot = *gui::plot_memory(ui, target_plot_id);
                     },
                     {.size = {900, 600}}};

    TargetEditor() { user.frame(); }

    gui::Vec2 at(double freq_hz, double value) const { return plot.transform.to_screen({std::log10(freq_hz), value}); }
};

TEST_F(TargetEditor, APointDraggedPastItsNeighbourStaysInHand) {
    const gui::PlotBounds view = plot.transform.bounds();
    user.move_to(at(100, 0));
    user.press();
    user.move_to(at(2000, -2));
    user.move_to(at(3000, -1));
    EXPECT_EQ(config.points, (Curve{{1000, -4}, {3000, -1}, {10000, -8}}));
    EXPECT_EQ(plot.transform.bounds(), view);

    user.move_to(at(3000, 50));
    user.release();
    EXPECT_EQ(config.points[1].value, 20);
    EXPECT_TRUE(plot.transform.bounds().y.contains(20));
}

TEST_F(TargetEditor, ClicksAddPointsOnTheCurveAndRemoveAllButTwo) {
    const Curve before = config.points;
    user.click_at(at(300, -7));
    user.click_at(at(1000, -4) + gui::Vec2{3, 3});
    EXPECT_EQ(config.points, before);

    user.click_at(at(316, -2) + gui::Vec2{0, 6});
    EXPECT_EQ(config.points[1], (dsp::CurvePoint{316, -2}));
    for (int i = 0; i < 3; ++i)
        user.click_at(at(config.points[0].freq_hz, config.points[0].value), MouseButton::Secondary);
    EXPECT_EQ(config.points, (Curve{{1000, -4}, {10000, -8}}));
    EXPECT_FALSE(user.find("❌").enabled);
}

TEST_F(TargetEditor, TheWheelZoomsAboutThePointerEvenOverAPointAndADoubleClickShowsTheWholeCurve) {
    const gui::PlotBounds whole = plot.transform.bounds();
    const Curve points = config.points;
    for (const auto& [freq_hz, value] : {std::pair{300.0, -7.0}, {1000.0, -4.0}}) {
        const gui::Vec2 pointer = at(freq_hz, value);
        const gui::PlotPoint under = plot.transform.to_plot(pointer);
        user.move_to(pointer);
        user.wheel({0, 2});
        // The pointer is in single precision.
        EXPECT_NEAR(plot.transform.bounds().x.span(), whole.x.span() / 1.44, 1e-6 * whole.x.span());
        EXPECT_NEAR(plot.transform.bounds().y.span(), whole.y.span() / 1.44, 1e-6 * whole.y.span());
        EXPECT_NEAR(plot.transform.to_plot(pointer).x, under.x, 1e-6);
        EXPECT_NEAR(plot.transform.to_plot(pointer).y, under.y, 1e-4);
        EXPECT_EQ(config.points, points);
        user.double_click_at(plot.transform.frame().at({0.05f, 0.05f}));
        EXPECT_EQ(plot.transform.bounds(), whole);
    }
}

TEST_F(TargetEditor, RemovingTheDraggedPointEndsTheDrag) {
    user.move_to(at(100, 0));
    user.press();
    user.move_to(at(200, -1));
    user.press(MouseButton::Secondary);
    user.release(MouseButton::Secondary);
    user.move_to(at(400, -3));
    user.release();
    EXPECT_EQ(config.points, (Curve{{1000, -4}, {10000, -8}}));
}

TEST_F(TargetEditor, APointKeepsItsRowUntilItsFrequencyIsTyped) {
    user.click("10000 Hz");
    for (const char* digit : {"5", "0", "0"})
        user.type(digit);
    EXPECT_EQ(config.points, (Curve{{100, 0}, {1000, -4}, {500, -8}}));
    user.key(gui::Key::Enter);
    EXPECT_EQ(config.points, (Curve{{100, 0}, {500, -8}, {1000, -4}}));
}

TEST_F(TargetEditor, PresetsLeaveTheFiltersAlone) {
    user.click("+ Add Filter");
    user.choose("High-pass", "Low-pass");
    user.enter("Order", "3");
    user.choose("Butterworth", "Linkwitz-Riley");
    user.click("Flat");
    user.click("+ Add Point");
    EXPECT_EQ(config.points, (Curve{{20, 0}, {632, 0}, {20000, 0}}));
    ASSERT_EQ(config.filters.size(), 1u);
    EXPECT_EQ(config.filters[0].pass_type, dsp::PassType::LowPass);
    EXPECT_EQ(config.filters[0].order, 4u);
}

TEST(TargetPreview, AMagnitudeIsCutOff60DecibelsDownAndAPhaseIsNot) {
    const TargetCurves curves{{{1, 10}, {2, -80}, {3, -80}, {4, -20}}};
    const PreviewRange range = preview_range(curves, {}, app::TargetRole::AutoEq);
    EXPECT_EQ(range.included, (gui::PlotRange{-56, 16}));
    const std::vector<PlotPoints> runs = split_curve_above_floor(curves.target, range.floor);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].back().y, -50);
    EXPECT_EQ(runs[1], (PlotPoints{{3.5, -50}, {4, -20}}));

    EXPECT_EQ(preview_range({{{1, -400}, {2, 30}}}, {}, app::TargetRole::SystemPhase).included,
              (gui::PlotRange{-449, 139}));
}

TEST(TargetPreview, TheReadOutTellsWhereACorrectionCannotFollow) {
    const dsp::CorrectionStages design{.phase = {.error_ranges = {{100, 200, 41.6, 0.0123}}, .latency_s = 0.0053}};
    const PreviewOverlay overlays[] = {{.name = "Woofer", .design = std::make_shared<dsp::CorrectionStages>(design)}};
    EXPECT_EQ(preview_hover_label({std::log10(250), 3}, app::TargetRole::SystemPhase, overlays), "250 Hz\n3.0°");
    EXPECT_EQ(
        preview_hover_label({std::log10(150), 3}, app::TargetRole::SystemPhase, overlays),
        "150 Hz\n3.0°\nWoofer: out of reach, 42° off the target\nGroup delay asked around: 12.3 ms, phase FIR: ±5.3 ms");
}

struct TargetWindows : testing::Test, TestWindow {
    TargetWindows() {
        project::Project corrected = engine::fixtures::loudspeaker({engine::fixtures::driver_at(0)});
        corrected.speakers[0].has_corr_filter = true;
        open(corrected);
        is_open = true;
        frame();
    }

    bool& is_open = app.windows.target_curve_windows.driver_fir_correction_open[0];
    dsp::TargetCurveConfig& config() { return app.project.speakers[0].cor.target_curve_config; }
};

TEST_F(TargetWindows, AnEditThatHasNotSettledSurvivesClosing) {
    click("0.0 dB");
    EXPECT_TRUE(app.graphs.focused_target_window);
    type("-9");
    EXPECT_TRUE(app::at_rest(app));
    close_window();
    run_until_at_rest();

    EXPECT_FALSE(is_open || app.graphs.focused_target_window);
    const auto& response = app.engine.totals().sum_resp_pts;
    EXPECT_LT(engine::fixtures::db_at(response, 300), engine::fixtures::db_at(response, 10000) - 2);
    ASSERT_TRUE(app::apply_undo(app.history_context()));
    EXPECT_EQ(config(), dsp::TargetCurveConfig());
}

TEST_F(TargetWindows, AWindowClosesWithItsFilter) {
    app.project.speakers[0].has_corr_filter = false;
    frame();
    EXPECT_FALSE(is_open);
}

TEST_F(TargetWindows, ATargetGoesThroughItsFileAndAFailureIsTold) {
    click("Harman");
    click("+ Add Filter");
    const dsp::TargetCurveConfig exported = config();
    app.dialogs.answer({app.folder / "house"});
    click("💾 Export");
    config() = {};
    app.dialogs.answer({app.folder / "house.txt"});
    click("📂 Import");
    EXPECT_EQ(config(), exported);

    app.toasts.dismiss_all();
    app.dialogs.answer({app.folder / "missing.txt"});
    click("📂 Import");
    EXPECT_EQ(config(), exported);
    EXPECT_TRUE(app.toast_texts().at(0).starts_with("Cannot read"));
}

} // namespace
} // namespace korvel::ui
