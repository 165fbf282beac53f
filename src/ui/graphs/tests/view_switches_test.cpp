#include "agent/tests/support/assistant_app.h"
#include "app/history/undo.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

namespace fixtures = engine::fixtures;

/// What flipping a switch brought about once the application was at rest again.
struct Outcome {
    bool recomputed = false;
    bool time_plots_refit = false;
    bool shared_ranges_forgotten = false;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "{recomputed " << outcome.recomputed << ", refit " << outcome.time_plots_refit << ", forgotten "
         << outcome.shared_ranges_forgotten << "}";
}

Outcome outcome_of(bool recomputed, const app::GraphStateManager& graph_state) {
    const app::DisplayModeState& state = graph_state.speakers;
    return {recomputed, state.impulse.auto_x && state.step.auto_y,
            state.shared_x_bounds != app::AxisRange{2, 3} && state.shared_x_bounds_temporal != app::AxisRange{2, 3}};
}

/// The view and what the flip did, once at rest again.
struct Flipped {
    project::ProjectView view;
    Outcome outcome;
    bool unsaved = false;

    bool operator==(const Flipped&) const = default;
};

void PrintTo(const Flipped& flipped, std::ostream* out) {
    PrintTo(flipped.outcome, out);
    *out << (flipped.unsaved ? " unsaved" : " saved");
}

Flipped flipped(const app::KorvelApp& app, std::uint64_t revision) {
    return {app.project.view(), outcome_of(app.engine.curves_revision() != revision, app.graph_state),
            app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file)};
}

struct Flip {
    const char* list; ///< The list that holds the switch; empty for one on the toolbar itself.
    const char* label;
    const char* key; ///< Of the assistant's set_view.
    bool project::ProjectView::*field;
    bool room = false;
    std::optional<gui::Key> letter = {}; ///< The main window's shortcut, where the switch has one.
};

project::Project project_for(const Flip& flip) {
    project::Project project =
        flip.room ? fixtures::room({fixtures::pulse(100), fixtures::pulse(140)}) : fixtures::two_way_with_orbits();
    project.display_mode = project::DisplayMode::Speakers;
    return project;
}

/// Plots that were zoomed, so that forgetting or refitting their ranges shows.
void zoom(app::GraphStateManager& graph_state) {
    graph_state.speakers.shared_x_bounds = graph_state.speakers.shared_x_bounds_temporal = app::AxisRange{2, 3};
    graph_state.speakers.impulse.auto_x = graph_state.speakers.step.auto_y = false;
}

/// The application at rest with the project of the flip and zoomed plots; returns the curves' revision.
std::uint64_t prepared(auto& runner, app::KorvelApp& app, const Flip& flip) {
    runner.open(project_for(flip));
    runner.run_until_at_rest();
    zoom(app.graph_state);
    return app.engine.curves_revision();
}

Flipped flipped_in_window(const Flip& flip) {
    TestWindow korvel;
    const std::uint64_t revision = prepared(korvel, korvel.app, flip);
    if (*flip.list)
        korvel.click(flip.list);
    korvel.toggle(flip.label);
    korvel.key(gui::Key::Escape);
    korvel.run_until_at_rest();
    return flipped(korvel.app, revision);
}

Flipped flipped_by_letter(const Flip& flip) {
    TestWindow korvel;
    const std::uint64_t revision = prepared(korvel, korvel.app, flip);
    korvel.key(*flip.letter);
    korvel.run_until_at_rest();
    return flipped(korvel.app, revision);
}

Flipped flipped_by_assistant(const Flip& flip) {
    agent::AssistantApp app;
    const std::uint64_t revision = prepared(app, app, flip);
    app.ok("set_view", sformat(R"({{"{}":{}}})", flip.key, !(app.project.*flip.field)));
    app.run_until_at_rest();
    return flipped(app, revision);
}

TEST(ViewSwitches, TheGraphsTheirLettersAndTheAssistantAskForTheSameWork) {
    using gui::Key;
    using project::ProjectView;
    constexpr Outcome recomputed{.recomputed = true}, nothing{};
    const std::pair<Flip, Outcome> cases[] = {
        {{"Graphs", "Magnitude", "show_frequency", &ProjectView::show_freq, false, Key::M}, recomputed},
        {{"Graphs", "Harmonic Distortion", "show_thd", &ProjectView::show_thd, false, Key::K}, recomputed},
        {{"Graphs", "Group Delay", "show_group_delay", &ProjectView::show_gd, false, Key::G}, recomputed},
        {{"Graphs", "Phase", "show_phase", &ProjectView::show_phase, false, Key::P}, recomputed},
        {{"Graphs", "Impulse Response", "show_impulse", &ProjectView::show_impulse, false, Key::I}, recomputed},
        {{"Graphs", "Step Response", "show_step", &ProjectView::show_step, false, Key::T}, recomputed},
        {{"Graphs", "Sound Power", "show_sound_power", &ProjectView::show_sound_power}, recomputed},
        {{"Graphs", "Directivity Index", "show_di", &ProjectView::show_di}, nothing},
        // Both curves are drawn from the impulse responses that are there.
        {{"Graphs", "Energy-Time Curve", "show_etc", &ProjectView::show_etc, true, Key::E}, nothing},
        {{"Graphs", "Reflection-free zone", "show_rfz", &ProjectView::show_rfz, true}, nothing},
        {{"Phase Options", "Unwrap Phase", "unwrap_phase", &ProjectView::unwrap_phase, false, Key::U}, recomputed},
        {{"Phase Options", "Remove time of flight rotations", "time_centered_phase", &ProjectView::time_centered_phase,
          false, Key::C},
         recomputed},
        {{"Time Domain", "Normalize", "normalize_irs", &ProjectView::norm_irs, false, Key::N}, recomputed},
        {{"Time Domain", "Focus on Summed Response", "focus_on_sum_ir", &ProjectView::focus_on_sum_ir, false, Key::S},
         {.recomputed = true, .time_plots_refit = true}},
        {{"", "Sync X-axis", "sync_x_axis", &ProjectView::sync_x_axis, false, Key::X},
         {.shared_ranges_forgotten = true}},
    };
    for (const auto& [flip, expected] : cases) {
        SCOPED_TRACE(flip.label);
        const Flipped by_toolbar = flipped_in_window(flip);
        EXPECT_EQ(by_toolbar.outcome, expected);
        EXPECT_NE(by_toolbar.view.*flip.field, project_for(flip).*flip.field);
        EXPECT_EQ(flipped_by_assistant(flip), by_toolbar);
        if (flip.letter) {
            EXPECT_EQ(flipped_by_letter(flip), by_toolbar);
        }
    }
}

} // namespace
} // namespace korvel::ui
