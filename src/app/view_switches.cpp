#include "app/view_switches.h"

#include "app/graph_view.h"

#include <algorithm>

namespace korvel::app {
namespace {

using project::Project;
using enum ViewSwitchEffect;

struct SwitchEffect {
    bool Project::*field;
    ViewSwitchEffect effect;
};

// The energy-time curves and the reflection-free zone are drawn from the impulse responses that every recompute
// leaves, so showing them computes nothing.
constexpr SwitchEffect switch_effects[] = {
    {&Project::show_freq, Recompute},
    {&Project::show_thd, Recompute},
    {&Project::show_gd, Recompute},
    {&Project::show_phase, Recompute},
    {&Project::show_impulse, Recompute},
    {&Project::show_step, Recompute},
    {&Project::show_etc, None},
    {&Project::show_sum, None},
    {&Project::show_rfz, None},
    {&Project::show_listening_window, DirectivityWhenOn},
    {&Project::show_predicted_in_room, DirectivityWhenOn},
    {&Project::show_di, None},
    {&Project::show_early_reflections, DirectivityWhenOn},
    {&Project::show_sound_power, DirectivityWhenOn},
    {&Project::show_early_reflections_di, DirectivityWhenOn},
    {&Project::show_pir_revised, DirectivityWhenOn},
    {&Project::show_early_pir_revised, DirectivityWhenOn},
    {&Project::show_sound_power_revised, DirectivityWhenOn},
    {&Project::show_er_bounces, DirectivityWhenOn},
    {&Project::unwrap_phase, Recompute},
    {&Project::time_centered_phase, Recompute},
    {&Project::norm_irs, Recompute},
    {&Project::focus_on_sum_ir, RefitTimePlots},
    {&Project::sync_x_axis, ForgetSharedRanges},
    {&Project::adaptive_crossover_smoothing, Recompute},
};

} // namespace

ViewSwitchEffect view_switch_effect(bool Project::*field) {
    const auto* found = std::ranges::find(switch_effects, field, &SwitchEffect::field);
    return found != std::end(switch_effects) ? found->effect : None;
}

project::Change set_view_switch(Project& project, GraphStateManager& graph_state, bool Project::*field, bool on) {
    project.*field = on;
    switch (view_switch_effect(field)) {
    case None: break;
    case Recompute: return project::Change::Filters;
    case DirectivityWhenOn: return on ? project::Change::Directivity : project::Change::None;
    case RefitTimePlots:
        refit_time_plots(graph_state[project.display_mode], project.sync_x_axis);
        return project::Change::Filters;
    case ForgetSharedRanges: clear_shared_ranges(graph_state); break;
    }
    return project::Change::None;
}

} // namespace korvel::app
