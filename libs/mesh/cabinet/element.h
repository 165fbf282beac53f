#pragma once

#include "mesh/drivers/coaxial_driver.h"
#include "mesh/geometry/polygon.h"
#include "mesh/waveguide/waveguide.h"

#include <cstdint>
#include <variant>

namespace korvel::mesh {

/// The vertical faces of a cabinet. Lists with an entry per face are not in this order but in that of `side_of`.
enum class Face : std::uint8_t { Front, Back, RightSide, LeftSide };

/// A flat disc.
struct Circle {
    double radius = 0.0;
};

/// A spherical cap.
struct Dome {
    double rim_radius = 0.0;
    double sphere_radius = 0.0;
    bool outward = true; ///< Whether the apex stands in front of the face.
};

/// A shape of revolution sunk into the face.
struct RecessedProfile {
    struct Point {
        double radius = 0.0, depth = 0.0;
    };
    std::vector<Point> points; ///< From the rim to the axis.
};

/// A flat rectangle.
struct Slot {
    double width = 0.0;
    double height = 0.0;
    double angle = 0.0; ///< Of its width, from the face's horizontal toward up.
};

/// The tweeter at the centre of a `CoaxialDriver` on the same face, which names the tweeter's radiating surface.
struct CoaxialTweeter {
    double radius = 0.0;
};

using ElementKind = std::variant<Circle, Dome, RecessedProfile, Slot, Waveguide, CoaxialDriver, CoaxialTweeter>;

/// A driver, port or waveguide on a face. Lengths are metres and angles radians throughout the mesher.
struct Element {
    ElementKind kind;
    double u = 0.0; ///< From the middle of the face, to the right as seen from outside.
    double y = 0.0; ///< Above the bottom.
    Face face = Face::Front;

    Vec2 centre() const { return {u, y}; }

    /// The distance from the centre to the outline in a direction on the face.
    double radius_at(double angle) const;

    /// The radius of the disc around the centre that holds the outline.
    double outline_radius() const;
};

/// The outline around the given centre: a slot's corners and the middles of its sides, or else so many directions.
Polygon element_outline_points(const Element& element, Vec2 centre, std::size_t directions);

} // namespace korvel::mesh
