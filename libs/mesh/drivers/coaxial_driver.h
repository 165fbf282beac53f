#pragma once

#include "mesh/geometry/vec2.h"
#include "mesh/waveguide/waveguide.h"

#include <optional>

// A coaxial driver is drawn in a plane through its axis: r from the axis, z along it toward the front, 0 in the
// plane of the tweeter's rim. Lists of points run from the axis outward.

namespace korvel::mesh {

/// A point (r, z) of a coaxial driver's profile.
using ProfilePoint2 = Vec2;

/// A drive unit with a tweeter at the centre of its cone.
struct CoaxialDriver {
    struct TweeterDome {
        double dome_radius = 0.0; ///< Of its sphere, at least the rim's radius.
        bool dome_outward = true; ///< The apex stands in front of the rim's plane.
    };
    struct HalfRoll {
        double surround_width = 0.0;
        double surround_height = 0.0; ///< Negative: the roll dips backward.
    };

    double tweeter_rim = 0.0;
    std::optional<TweeterDome> dome; ///< Absent: a flat disc.
    std::vector<Vec2> tweeter_waveguide;
    double cone_rim = 0.0;
    double cone_rim_height = 0.0;   ///< How far the cone's rim stands in front of its inner edge.
    double cone_flare = 1.0;        ///< The exponent of the cone's curve when no profile is given.
    std::vector<Vec2> cone_profile; ///< z from the cone's inner edge.
    std::optional<HalfRoll> surround;
    std::vector<Vec2> surround_profile; ///< z from the cone's rim.
    std::vector<Vec2> frame_face;       ///< z from the baffle's plane.
    double recess = 0.0;                ///< From the surround's highest point back to the baffle's plane.

    /// Where the baffle's plane stands in front of the tweeter's rim.
    double depth() const;
    double outer_radius() const;
};

/// Whether the driver can be meshed.
Status check_coaxial_driver(const CoaxialDriver& driver);

/// A quarter of a driver that passed its check, from the tweeter to the baffle's plane.
WaveguidePiece mesh_coaxial_driver(const CoaxialDriver& driver, const WaveguideSizes& sizes);

} // namespace korvel::mesh
