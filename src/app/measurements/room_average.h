#pragma once

#include "project/change.h"
#include "project/project.h"

namespace korvel::app {

/// How a room's positions are averaged, from the measurements' panel or the assistant: the average, and so the
/// filters made from it, change.
[[nodiscard]] project::Change set_room_average(project::Project& project, project::RoomAverage average);

/// Whether the power average keeps the phase that the positions share, from the same two places.
[[nodiscard]] project::Change set_room_shared_phase(project::Project& project, bool shared);

} // namespace korvel::app
