#pragma once

#include "app/filters/value_range.h"

namespace korvel::app {

/// The lengths of a room that the room-analysis window and the assistant both edit, in metres: its dimensions and the
/// loudspeaker's distances to the wall behind it, the side wall and the floor.
inline constexpr ValueRange room_length_range_m{0.05, 50};

} // namespace korvel::app
