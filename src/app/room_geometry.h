#pragma once

#include "app/filters/value_range.h"
#include "base/language.h"
#include "base/result.h"

namespace korvel::app {

/// The lengths of a room that the room-analysis window and the assistant both edit, in metres: its dimensions and the
/// loudspeaker's distances to the wall behind it, the side wall and the floor.
inline constexpr ValueRange room_length_range_m{0.05, 50};

/// Refuses a room length beyond `room_length_range_m`, rather than taking the nearest end of it: a room that is
/// silently made 5 cm high gives modes and a Schroeder frequency of no room at all.
inline Status check_room_length_m(double length_m) {
    if (room_length_range_m.contains(length_m))
        return {};
    return fail(trf("{} m is outside the {} to {} m that a room's lengths may take.",
                    "{} m est hors de la plage de {} à {} m permise pour les longueurs d'une pièce.", length_m,
                    room_length_range_m.min, room_length_range_m.max));
}

} // namespace korvel::app
