#pragma once

#include "app/state/graph_state.h"
#include "project/change.h"
#include "project/project.h"

#include <cstdint>

/// The switches of what the graphs show, and what setting each one brings about.
namespace korvel::app {

/// What a view switch needs besides a new frame once it has been set.
enum class ViewSwitchEffect : std::uint8_t {
    None,               ///< The plots read the switch as they draw.
    Recompute,          ///< The curves are computed again.
    DirectivityWhenOn,  ///< Switched on, the off-axis and directivity curves are computed again too.
    RefitTimePlots,     ///< A recompute, and the time plots of the display mode follow their curves again.
    ForgetSharedRanges, ///< The x ranges that synchronised plots share are forgotten.
};

/// The effect of a project's view switch. A field that is no view switch has none.
ViewSwitchEffect view_switch_effect(bool project::Project::*field);

/// Sets a view switch, sees to the plots, and returns what it changed of the curves' inputs. The graphs' switches call
/// it when flipped, the assistant whenever it sets one.
[[nodiscard]] project::Change set_view_switch(project::Project& project, GraphStateManager& graph_state,
                                              bool project::Project::*field, bool on);

} // namespace korvel::app
