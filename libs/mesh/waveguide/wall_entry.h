#pragma once

#include "base/result.h"
#include "mesh/geometry/polygon.h"

#include <optional>

namespace korvel::mesh {

/// An opening cut into a waveguide's wall: a row of rounded slots with bars between them, or one drop with a round
/// head toward the mouth and a narrower round tail toward the throat. It is given in the wall's first quarter.
struct WallEntry {
    std::optional<double> drop_tail; ///< A drop's tail radius over its head's, 0 to 1; absent for slots.
    double centre_z = 0.0;           ///< The depth of its centre, from the throat.
    double angle = 0.0;              ///< Of its centre around the axis, 0 to 90°, in radians.
    double width = 0.0;              ///< Across the wall, as arc length around its section.
    double height = 0.0;             ///< Along the wall, from the throat side to the mouth side.
    double corner_radius = 0.0;      ///< Of each slot's corners.
    std::size_t slots = 1;
    double bar = 0.0;     ///< Between two neighbouring slots.
    bool stacked = false; ///< The slots follow one another along the wall, else they stand side by side across it.

    /// The sizes of one slot.
    struct SlotSize {
        double width = 0.0, height = 0.0;
    };
    SlotSize slot_size() const;

    /// The length between outline points when an entry is checked against its wall.
    double checking_length() const;
    /// The length between outline points when the wall is meshed with an edge of `wall`.
    double meshing_length(double wall) const;
};

/// Whether the entry's own numbers make an opening; the message is bare, without the entry's number.
Status check_entry(const WallEntry& entry);

/// The entry's outline in its own frame: x across the wall and y along it, in metres from its centre. One
/// anticlockwise polygon for a drop, one rounded rectangle a slot, with points at most `spacing` apart.
std::vector<Polygon> entry_outline(const WallEntry& entry, double spacing);

/// A rectangle of half sizes (a, b) about a centre with corners of radius r, anticlockwise.
Polygon rounded_rectangle(Vec2 centre, double half_width, double half_height, double corner_radius, double spacing);

} // namespace korvel::mesh
