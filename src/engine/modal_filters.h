#pragma once

#include "dsp/design/peq_q.h"
#include "project/project.h"

namespace korvel::engine {

/// Brings the room-mode filters of the global Auto EQ in step with the room's modes, and asks for a recompute when
/// that changes the list. No mode is known without a room analysis, so those that a project came with are removed.
void refresh_modal_filters(project::Project& project);

/// How the widths of this project's peaking filters are shown and entered.
dsp::QConvention peq_q_convention(const project::Project& project);

} // namespace korvel::engine
