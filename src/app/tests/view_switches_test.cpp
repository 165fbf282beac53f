#include "app/view_switches.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using project::Project;

struct Asked {
    bool recompute = false;
    bool directivity = false;
    bool time_plots_refit = false;
    bool shared_ranges_forgotten = false;

    bool operator==(const Asked&) const = default;
};

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << "{recompute " << asked.recompute << ", directivity " << asked.directivity << ", refit "
         << asked.time_plots_refit << ", forgotten " << asked.shared_ranges_forgotten << "}";
}

/// What setting a switch asks for, from a project that asks for nothing and plots that were zoomed.
Asked asked_by(bool Project::*field, bool on) {
    Project project;
    project.display_mode = project::DisplayMode::Speakers;
    project.need_update = false;
    GraphStateManager graph_state;
    for (DisplayModeState* state : {&graph_state.fir, &graph_state.speakers}) {
        state->shared_x_bounds = state->shared_x_bounds_temporal = AxisRange{1, 2};
        state->impulse.auto_x = state->step.auto_y = false;
    }
    const project::Change changed = set_view_switch(project, graph_state, field, on);
    EXPECT_EQ(project.*field, on);
    return {project::needs_recompute(changed), project::has_any(changed, project::Change::Directivity),
            graph_state.speakers.impulse.auto_x && graph_state.speakers.step.auto_y && !graph_state.fir.impulse.auto_x,
            !graph_state.fir.shared_x_bounds && !graph_state.speakers.shared_x_bounds};
}

TEST(ViewSwitches, EachAsksForWhatItsCurvesNeed) {
    struct Case {
        bool Project::*field;
        bool on;
        Asked asked;
    };
    const Case cases[] = {
        {&Project::show_freq, false, {.recompute = true}},
        {&Project::show_thd, true, {.recompute = true}},
        {&Project::unwrap_phase, true, {.recompute = true}},
        {&Project::adaptive_crossover_smoothing, false, {.recompute = true}},
        // Drawn from what every recompute leaves.
        {&Project::show_etc, true, {}},
        {&Project::show_rfz, true, {}},
        {&Project::show_sum, false, {}},
        {&Project::show_di, true, {}},
        // The directivity curves are computed when they are switched on, and kept when they are switched off.
        {&Project::show_sound_power, true, {.recompute = true, .directivity = true}},
        {&Project::show_er_bounces, true, {.recompute = true, .directivity = true}},
        {&Project::show_sound_power, false, {}},
        // Only the current display mode's time plots return to their own ranges.
        {&Project::focus_on_sum_ir, true, {.recompute = true, .time_plots_refit = true}},
        {&Project::sync_x_axis, false, {.shared_ranges_forgotten = true}},
        {&Project::sync_x_axis, true, {.shared_ranges_forgotten = true}},
        // Not a switch of the view.
        {&Project::has_global_corr_filter, true, {}},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(asked_by(cases[index].field, cases[index].on), cases[index].asked) << "case " << index;
}

} // namespace
} // namespace korvel::app
