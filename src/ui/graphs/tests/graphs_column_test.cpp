#include "app/settings/settings_table.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "engine/tests/support/loudspeakers.h"
#include "gui/plot/transform.h"
#include "ui/graphs/model/graph.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

namespace fixtures = engine::fixtures;
using gui::Vec2;
using project::DisplayMode;
using project::GraphType;
using testing::ElementsAre;
using testing::HasSubstr;

struct GraphsColumn : testing::Test {
    TestWindow korvel;
    project::Project& project = korvel.app.project;
    app::DisplayModeState& ranges = korvel.app.graph_state.speakers;

    gui::Rect plot(std::string_view y_title) const { return korvel.find(y_title).rect; }

    /// The y titles of the plots of the window in use, top first.
    std::vector<std::string> plots() const {
        std::vector<std::string> titles;
        for (const gui::Widget& widget : korvel.widgets())
            if (widget.window == korvel.window_in_use() &&
                (widget.value == "Frequency [Hz]" || widget.value == "Time [ms]"))
                titles.push_back(widget.label);
        return titles;
    }

    /// Puts the pointer on a point of a frequency plot that shows the whole axis.
    void point_at(std::string_view y_title, const app::GraphBounds& bounds, double freq_hz, double value) {
        const gui::PlotTransform view(plot(y_title),
                                      {{1, std::log10(24'000)}, {bounds.saved_y->min, bounds.saved_y->max}});
        korvel.move_to(view.to_screen({std::log10(freq_hz), value}));
    }

    std::string readout() const {
        const auto widgets = korvel.widgets();
        const auto found = std::ranges::find(widgets, gui::Id("plot_readout"), &gui::Widget::id);
        return found != widgets.end() ? found->label : "";
    }

    void detach(std::string_view y_title) {
        korvel.click_at(plot(y_title).min + Vec2{20, 20}, gui::MouseButton::Secondary);
        korvel.click("Open in separate window");
    }
};

TEST_F(GraphsColumn, ReadsTheGainOfAPeakingFilter) {
    project::Project design = fixtures::loudspeaker({fixtures::driver_at(0)});
    design.speakers[0].iir_filters = {{dsp::design_fixtures::peak(1000, 8, 1)}, true};
    korvel.open(design);
    point_at("Magnitude [dB]", ranges.frequency, 1000, 8);
    EXPECT_THAT(readout(), HasSubstr(" Hz\n8.00 dB"));
}

TEST_F(GraphsColumn, ReadsThePhaseAndGroupDelayOfAPureDelay) {
    korvel.open(fixtures::loudspeaker({fixtures::driver_at(0, fixtures::pulse(48))}));
    point_at("Group Delay [ms]", ranges.group_delay, 1000, 1);
    EXPECT_THAT(readout(), HasSubstr(" Hz\n1.00 ms"));
    point_at("Phase [°]", ranges.phase, 250, -90);
    EXPECT_THAT(readout(), HasSubstr("250 Hz\n-89.9°")); // The nearest bin lies at 249.8 Hz.
}

TEST_F(GraphsColumn, ZoomMovesSynchronisedPlotsSurvivesARestartAndResetsOnADoubleClick) {
    korvel.open(fixtures::two_way());
    const auto frequency_in_the_middle_of_phase = [&] {
        korvel.move_to(plot("Phase [°]").at(gui::anchor::top) + Vec2{0, 1});
        return std::stod(readout());
    };
    EXPECT_NEAR(frequency_in_the_middle_of_phase(), 490, 60);
    const gui::Rect magnitude = plot("Magnitude [dB]");
    korvel.drag(magnitude.at({0.6f, 0.1f}), magnitude.at({0.8f, 0.5f}), gui::MouseButton::Secondary);
    EXPECT_NEAR(frequency_in_the_middle_of_phase(), 2323, 60);

    const auto stored = app::read_korvel_app_state(app::write_korvel_app_state(korvel.app).value());
    korvel.app.graph_state = stored.value().graph_state;
    EXPECT_NEAR(frequency_in_the_middle_of_phase(), 2323, 60);

    korvel.double_click_at(magnitude.at({0.3f, 0.3f}));
    EXPECT_NEAR(frequency_in_the_middle_of_phase(), 490, 60);
    EXPECT_TRUE(ranges.frequency.auto_y);
}

TEST_F(GraphsColumn, APanOrAZoomOutGoesNoFartherThanTheFrequencyAxisOfTheSettings) {
    korvel.open(fixtures::two_way());
    const double lowest = std::log10(app::frequency_axis_ends.low_bounds.min);
    const double highest = std::log10(app::frequency_axis_ends.high_bounds.max);
    const auto shared = [&] { return ranges.shared_x_bounds.value_or(app::AxisRange{}); };
    for (int turn = 0; turn < 8; ++turn) {
        const gui::Rect magnitude = plot("Magnitude [dB]");
        korvel.drag(magnitude.at({0.1f, 0.5f}), magnitude.at({0.9f, 0.5f}));
    }
    EXPECT_DOUBLE_EQ(shared().min, lowest) << "1 Hz";
    const double span = shared().max - shared().min;
    for (int turn = 0; turn < 16; ++turn) {
        const gui::Rect phase = plot("Phase [°]");
        korvel.drag(phase.at({0.9f, 0.5f}), phase.at({0.1f, 0.5f}));
    }
    EXPECT_DOUBLE_EQ(shared().max, highest) << "96 kHz";
    EXPECT_NEAR(shared().max - shared().min, span, 1e-9) << "a pan keeps the span";
    for (int turn = 0; turn < 20; ++turn) {
        korvel.move_to(plot("Magnitude [dB]").center());
        korvel.hold({.ctrl = true});
        korvel.wheel({0, -5});
        korvel.hold({});
    }
    EXPECT_GE(shared().min, lowest);
    EXPECT_LE(shared().max, highest);
}

/// The ranges that a graph's card holds once the user has moved it: its own y and the x of its kind of axis.
struct HeldRanges {
    app::AxisRange x;
    app::AxisRange y;
};

/// The ranges that the graph's card holds, or empty ones.
HeldRanges held_ranges(const app::DisplayModeState& mode, GraphType kind) {
    const auto& x = is_time_graph(kind) ? mode.shared_x_bounds_temporal : mode.shared_x_bounds;
    return {x.value_or(app::AxisRange{}), mode[kind].saved_y.value_or(app::AxisRange{})};
}

/// The graphs that the wheel zooms, with the switch that shows each.
const std::pair<GraphType, bool project::ProjectView::*> zoomed_graphs[] = {
    {GraphType::Frequency, &project::ProjectView::show_freq},
    {GraphType::Phase, &project::ProjectView::show_phase},
    {GraphType::GroupDelay, &project::ProjectView::show_gd},
    {GraphType::Impulse, &project::ProjectView::show_impulse},
    {GraphType::Step, &project::ProjectView::show_step}};

/// Opens the two-way design with the one graph shown.
void open_showing_only(TestWindow& korvel, GraphType kind) {
    project::Project design = fixtures::two_way();
    for (const auto& [other, flag] : zoomed_graphs)
        design.*flag = other == kind;
    korvel.open(design);
}

TEST_F(GraphsColumn, EveryGraphZoomsAboutThePointerUnderTheWheelMovesAlongSidewaysAndHeedsNoWheelBesideIt) {
    struct Turn {
        std::string_view name;
        Vec2 notches;
        gui::Modifiers held{};
        double zoom = 1;   ///< Of both axes, about the pointer.
        bool pans = false; ///< Along x, y staying.
        bool beside = false;
    };
    const Turn turns[] = {{"wheel up", {0, 1}, {}, 1.2},
                          {"wheel down", {0, -2}, {}, 1 / 1.44},
                          {"Ctrl and the wheel", {0, 1}, {.ctrl = true}, 1.2},
                          {"the wheel sideways", {1, 0}, {}, 1, true},
                          {"Shift and the wheel", {0, 1}, {.shift = true}, 1, true},
                          {"the wheel beside the graph", {0, 1}, {}, 1, false, true}};
    for (const auto& [kind, shown] : zoomed_graphs)
        for (const Turn& turn : turns) {
            SCOPED_TRACE(sformat("{} over graph {}", turn.name, int(kind)));
            open_showing_only(korvel, kind);
            ASSERT_EQ(plots().size(), 1u);
            const gui::Rect frame = plot(plots().front());
            const app::DisplayModeState& mode = korvel.app.graph_state[project.display_mode];
            const auto held = [&] { return held_ranges(mode, kind); };
            const Vec2 pointer = frame.at({0.3f, 0.4f});
            korvel.move_to(pointer);
            // The graph holds its ranges from here on, and they can be read; zoomed in far enough that the wheel can
            // zoom out of it again.
            korvel.wheel({0, 3});
            EXPECT_FALSE(mode[kind].auto_y);
            const HeldRanges before = held();
            const gui::PlotTransform view(frame, {{before.x.min, before.x.max}, {before.y.min, before.y.max}});
            const gui::PlotPoint pivot = view.to_plot(pointer);

            korvel.move_to(turn.beside ? Vec2{frame.left() / 2, frame.center().y} : pointer);
            korvel.hold(turn.held);
            korvel.wheel(turn.notches);
            korvel.hold({});
            const HeldRanges after = held();
            const auto zoomed = [&](app::AxisRange range, double about) {
                return app::AxisRange{about + (range.min - about) / turn.zoom, about + (range.max - about) / turn.zoom};
            };
            app::AxisRange expected_x = zoomed(before.x, pivot.x);
            if (turn.pans) {
                const double by =
                    -(turn.notches.x + turn.notches.y) * 50 / frame.width() * (before.x.max - before.x.min);
                expected_x = {before.x.min + by, before.x.max + by};
            }
            const app::AxisRange expected_y = zoomed(before.y, pivot.y);
            // The pointer and the frame are in single precision.
            const double x_within = 1e-6 * (before.x.max - before.x.min);
            const double y_within = 1e-6 * (before.y.max - before.y.min);
            EXPECT_NEAR(after.x.min, expected_x.min, x_within);
            EXPECT_NEAR(after.x.max, expected_x.max, x_within);
            EXPECT_NEAR(after.y.min, expected_y.min, y_within);
            EXPECT_NEAR(after.y.max, expected_y.max, y_within);
        }
}

/// However far the wheel zooms out, a graph stops at all that it has to show: its curves, and the range that a double
/// click returns to, which it reaches whole. A frequency axis ends at the curves' Nyquist frequency.
TEST_F(GraphsColumn, ZoomingOutStopsAtTheWholeOfWhatAGraphShows) {
    for (const auto& [kind, shown] : zoomed_graphs) {
        SCOPED_TRACE(sformat("graph {}", int(kind)));
        open_showing_only(korvel, kind);
        const gui::Rect frame = plot(plots().front());
        const app::DisplayModeState& mode = korvel.app.graph_state[project.display_mode];
        const auto held = [&] { return held_ranges(mode, kind); };
        korvel.move_to(frame.at({0.3f, 0.4f}));
        korvel.wheel({0, 1});
        korvel.wheel({0, -1}); // Back to the range that a double click shows, now held.
        const HeldRanges start = held();
        korvel.wheel({0, -40});
        const HeldRanges out = held();
        korvel.wheel({0, -1});
        const HeldRanges further = held();
        EXPECT_EQ(further.x, out.x) << "zooming out has a limit";
        EXPECT_EQ(further.y, out.y);
        EXPECT_GT(out.x.max - out.x.min, start.x.max - start.x.min);
        EXPECT_LE(out.x.min, start.x.min + 1e-9);
        EXPECT_GE(out.x.max, start.x.max - 1e-9);
        EXPECT_LE(out.y.min, start.y.min + 1e-9);
        EXPECT_GE(out.y.max, start.y.max - 1e-9);
        if (!is_time_graph(kind)) {
            EXPECT_LE(out.x.max, std::log10(project.sample_rate() / 2.0) + 1e-9);
        }
    }
}

TEST_F(GraphsColumn, DraggingATitleReordersThePlots) {
    project::Project design = fixtures::two_way();
    design.show_phase = false;
    korvel.open(design);
    ASSERT_THAT(plots(), ElementsAre("Magnitude [dB]", "Group Delay [ms]", "Amplitude"));
    korvel.drag(korvel.find("Frequency Responses (Drivers)").rect.center(), plot("Group Delay [ms]").at({0.5f, 0.9f}));
    EXPECT_THAT(plots(), ElementsAre("Group Delay [ms]", "Magnitude [dB]", "Amplitude"));
    EXPECT_EQ(korvel.app.settings.graph_order.front(), GraphType::Phase);
}

TEST_F(GraphsColumn, ADetachedPlotKeepsItsDisplayModeUntilItIsClosed) {
    korvel.open(fixtures::two_way());
    detach("Phase [°]");
    korvel.use_window(gui::main_window);
    EXPECT_THAT(plots(), ElementsAre("Magnitude [dB]", "Group Delay [ms]", "Amplitude"));
    korvel.click("FIR");
    EXPECT_THAT(plots(), testing::Contains("Phase [°]"));

    korvel.use_window_titled("Phase Response (Drivers)");
    EXPECT_TRUE(korvel.has("Phase Response (wrapped) (Drivers)"));
    detach("Phase [°]");
    ASSERT_EQ(korvel.app.graphs.detached_plots.size(), 2u);
    EXPECT_EQ(korvel.app.graphs.detached_plots[1].display_mode, DisplayMode::Speakers);
    EXPECT_EQ(project.display_mode, DisplayMode::FirFilters);

    korvel.key(gui::Key::W, {.ctrl = true});
    EXPECT_EQ(korvel.window_titles().size(), 2u);
    korvel.open(fixtures::two_way());
    EXPECT_EQ(korvel.window_titles().size(), 1u);
}

TEST_F(GraphsColumn, AnEditInADetachedPlotIsComputedInTheFrameThatMadeItAsOneInTheMainWindowIs) {
    korvel.open(fixtures::two_way());
    detach("Phase [°]");
    // No run of the frame leaves an edit for the next one.
    int edits_left = 0;
    korvel.after_update = [&] {
        edits_left += korvel.app.editing.changed != project::Change::None || project.need_update;
    };
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "in the detached plot" : "in the main window");
        if (detached)
            korvel.use_window_titled("Phase Response (Drivers)");
        else
            korvel.use_window(gui::main_window);
        const bool normalised = project.norm_irs;
        const std::uint64_t revision = korvel.app.engine.curves_revision();
        korvel.key(gui::Key::N);
        ASSERT_NE(project.norm_irs, normalised);
        // The frame that took the key has handed the edit to the engine, which computes it; on a quick machine the
        // curves may already have landed when a frame whose layout settles late runs its update once more.
        EXPECT_EQ(edits_left, 0);
        EXPECT_TRUE(korvel.app.engine.recompute_busy() || korvel.app.engine.curves_revision() != revision);
        korvel.run_until_at_rest();
    }
}

TEST_F(GraphsColumn, SwitchesShowPlotsAndComputeTheirCurves) {
    project::Project design = fixtures::two_way_with_orbits();
    design.show_gd = design.show_phase = false;
    korvel.open(design);
    EXPECT_EQ(korvel.find("Phase Options").tooltip, "Enable the Phase graph to access phase display options");
    korvel.click("Graphs");
    for (const char* label : {"Harmonic Distortion", "Group Delay", "Impulse Response", "Sound Power"})
        korvel.toggle(label);
    korvel.key(gui::Key::Escape);
    korvel.run_until_at_rest();
    EXPECT_THAT(plots(), ElementsAre("Magnitude [dB]", "Group Delay [ms]", "HD [%]"));
    korvel.move_to(plot("Magnitude [dB]").min + Vec2{20, 20});
    EXPECT_TRUE(korvel.has("SP"));

    korvel.choose("HD", "dB (relative)");
    korvel.choose("Smoothing", "1/6 octave");
    EXPECT_TRUE(korvel.has("Harmonic Distortion (dB relative)"));
    EXPECT_EQ(project.smooth_idx, 4u);

    korvel.click("IIR");
    EXPECT_THAT(plots(), ElementsAre("Magnitude [dB]", "Group Delay [ms]"));
    EXPECT_FALSE(korvel.find("1/6 octave").enabled);
}

TEST_F(GraphsColumn, FocusingOnTheSumRefitsTheTimePlots) {
    korvel.open(fixtures::two_way());
    korvel.drag(plot("Amplitude").at({0.2f, 0.3f}), plot("Amplitude").at({0.4f, 0.3f}));
    ASSERT_FALSE(ranges.step.auto_x);
    korvel.click("Time Domain");
    korvel.toggle("Focus on Summed Response");
    EXPECT_TRUE(ranges.step.auto_x && ranges.impulse.auto_x && ranges.impulse.auto_y);
}

TEST_F(GraphsColumn, TheAnglePickerShowsAnotherMeasuredDirection) {
    korvel.open(fixtures::two_way_with_orbits());
    korvel.click("Angle: 0°");
    korvel.click("V -60°");
    korvel.key(gui::Key::Escape);
    korvel.run_until_at_rest();
    EXPECT_TRUE(korvel.has("Angle: V -60°"));
    EXPECT_FALSE(korvel.app.settings.display_angle_axis_is_horizontal);
    point_at("Magnitude [dB]", ranges.frequency, 100, -6.02);
    EXPECT_THAT(readout(), HasSubstr(" Hz\n-6.0"));
}

TEST_F(GraphsColumn, ARoomHasEnergyTimeCurvesInPlaceOfDistortionAndAngles) {
    project::Project room = fixtures::room({fixtures::pulse(100), fixtures::pulse(140)});
    room.show_thd = room.show_etc = true;
    korvel.open(room);
    EXPECT_EQ(plots().back(), "Level [dB]");
    EXPECT_FALSE(korvel.has("HD [%]") || korvel.shows("Angle"));
    korvel.click("Graphs");
    EXPECT_TRUE(korvel.has("Average") && korvel.has("Reflection-free zone"));
    EXPECT_FALSE(korvel.has("Listening Window"));
}

TEST_F(GraphsColumn, AnEmptyGraphSaysWhyAndWhatToDo) {
    const std::string no_measurement = "No measurement yet: Manage IR, on a driver's card, imports or measures one.";
    const std::string no_harmonics =
        "No harmonic distortion to show: only Korvel's own sweep, or a WAV file that Korvel exported with Include "
        "distortion, carries the harmonics. An imported measurement has none.";
    EXPECT_TRUE(korvel.has(no_measurement));

    project::Project design = fixtures::two_way();
    design.show_thd = true;
    korvel.open(design);
    EXPECT_FALSE(korvel.has(no_measurement));
    EXPECT_TRUE(plot("HD [%]").contains(korvel.find(no_harmonics).rect.center()));

    // Drivers without a FIR crossover or correction play no FIR.
    project::Project without_firs = fixtures::loudspeaker({fixtures::driver_at(0), fixtures::driver_at(1)});
    without_firs.display_mode = DisplayMode::FirFilters;
    korvel.open(without_firs);
    EXPECT_TRUE(plot("Magnitude [dB]")
                    .contains(korvel
                                  .find("No FIR to show: no driver has a FIR low-pass, high-pass or correction "
                                        "switched on, and the global FIR correction is off.")
                                  .rect.center()));

    korvel.open(fixtures::room({dsp::Signal{}}));
    EXPECT_TRUE(korvel.has("No measurement yet: Manage IR, on a position's card, imports or measures one."));
}

TEST_F(GraphsColumn, NothingIsCutOffInFrenchInTheSmallestWindow) {
    set_language(Language::French);
    const ScopeExit restore([] { set_language(Language::English); });
    project::Project design = fixtures::two_way();
    design.show_thd = design.show_step = true;
    design.smooth_idx = 1;
    korvel.open(design);
    korvel.resize({1000, 700});
    EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty());
    korvel.move_to(plot("Magnitude [dB]").min + Vec2{20, 20});
    EXPECT_TRUE(korvel.has("Somme"));

    design.display_mode = DisplayMode::FirFilters;
    design.speakers[0].has_lp_filter = design.speakers[1].has_hp_filter = false;
    korvel.open(design);
    EXPECT_TRUE(korvel.has("Aucun FIR à afficher\u00a0: aucun haut-parleur n'a de passe-bas, de passe-haut ni de "
                           "correction FIR activé, et la correction FIR globale est désactivée."));
    EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty());
}

} // namespace
} // namespace korvel::ui
