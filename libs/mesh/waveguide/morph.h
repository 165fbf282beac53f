#pragma once

#include "base/result.h"

#include <cstdint>

namespace korvel::mesh {

/// The outline a waveguide's mouth is blended toward.
enum class MorphTarget : std::uint8_t { RoundedRectangle = 0, Circle = 1, Superellipse = 2 };

/// Blends a waveguide's mouth toward a target outline, more and more along the wall.
struct Morph {
    double width = 0.0, height = 0.0, corner_radius = 0.0;
    double exponent = 2.0;   ///< Of a superellipse target.
    double fixed_part = 0.0; ///< The share of the wall, from the throat, that the morph leaves alone.
    double rate = 1.0;       ///< How the morph's weight grows past its fixed part.
    MorphTarget target = MorphTarget::RoundedRectangle;
    bool allow_shrink = false; ///< The target may pull the mouth inward, not only push it out.

    /// The target outline's radius at angle p around the axis, with half sizes A and B.
    double target_radius_at(double p, double half_width, double half_height) const;

    Status check() const;
    bool operator==(const Morph&) const = default;
};

} // namespace korvel::mesh
