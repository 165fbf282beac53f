#include "agent/tests/support/assistant_app.h"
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

struct Flip {
    const char* list; ///< The list that holds the switch; empty for one on the toolbar itself.
    const char* label;
    const char* key; ///< Of the assistant's set_view.
    bool project::ProjectView::*field;
    bool room = false;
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

Outcome flipped_in_window(const Flip& flip) {
    TestWindow korvel;
    korvel.open(project_for(flip));
    korvel.run_until_at_rest();
    zoom(korvel.app.graph_state);
    const std::uint64_t revision = korvel.app.engine.curves_revision();
    if (*flip.list)
        korvel.click(flip.list);
    korvel.toggle(flip.label);
    korvel.key(gui::Key::Escape);
    korvel.run_until_at_rest();
    return outcome_of(korvel.app.engine.curves_revision() != revision, korvel.app.graph_state);
}

Outcome flipped_by_assistant(const Flip& flip) {
    agent::AssistantApp app;
    app.open(project_for(flip));
    app.run_until_at_rest();
    zoom(app.graph_state);
    const std::uint64_t revision = app.engine.curves_revision();
    app.ok("set_view", sformat(R"({{"{}":{}}})", flip.key, !(app.project.*flip.field)));
    app.run_until_at_rest();
    return outcome_of(app.engine.curves_revision() != revision, app.graph_state);
}

TEST(ViewSwitches, TheGraphsAndTheAssistantAskForTheSameWork) {
    using project::ProjectView;
    constexpr Outcome recomputed{.recomputed = true}, nothing{};
    const std::pair<Flip, Outcome> cases[] = {
        {{"Graphs", "Group Delay", "show_group_delay", &ProjectView::show_gd}, recomputed},
        {{"Graphs", "Sound Power", "show_sound_power", &ProjectView::show_sound_power}, recomputed},
        {{"Graphs", "Directivity Index", "show_di", &ProjectView::show_di}, nothing},
        // Both curves are drawn from the impulse responses that are there.
        {{"Graphs", "Energy-Time Curve", "show_etc", &ProjectView::show_etc, true}, nothing},
        {{"Graphs", "Reflection-free zone", "show_rfz", &ProjectView::show_rfz, true}, nothing},
        {{"Phase Options", "Unwrap Phase", "unwrap_phase", &ProjectView::unwrap_phase}, recomputed},
        {{"Time Domain", "Focus on Summed Response", "focus_on_sum_ir", &ProjectView::focus_on_sum_ir},
         {.recomputed = true, .time_plots_refit = true}},
        {{"", "Sync X-axis", "sync_x_axis", &ProjectView::sync_x_axis}, {.shared_ranges_forgotten = true}},
    };
    for (const auto& [flip, expected] : cases) {
        SCOPED_TRACE(flip.label);
        EXPECT_EQ(flipped_in_window(flip), expected);
        EXPECT_EQ(flipped_by_assistant(flip), expected);
    }
}

} // namespace
} // namespace korvel::ui
