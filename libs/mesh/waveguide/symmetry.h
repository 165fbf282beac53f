#pragma once

#include <cstdint>

namespace korvel::mesh {

/// Which sector of the turn around the axis is meshed; mirror images complete it.
enum class Symmetry : std::uint8_t {
    FirstQuadrant = 0, ///< x ≥ 0 and y ≥ 0, mirrored in both planes.
    UpperHalf = 1,     ///< y ≥ 0, mirrored in the plane y = 0.
    RightHalf = 2,     ///< x ≥ 0, mirrored in the plane x = 0.
    WholeTurn = 3,
};

/// A sector of the turn: from `start` over `quarters` quarter turns.
struct Sector {
    double start = 0.0;
    unsigned quarters = 4;

    static Sector of(Symmetry symmetry);
    double span() const;
    bool closed() const { return quarters == 4; }
};

} // namespace korvel::mesh
