#pragma once

#include "mesh/geometry/vec2.h"

#include <optional>
#include <variant>

namespace korvel::mesh {

/// A straight line; its parameter is the distance from the origin.
struct Line {
    Vec2 origin;
    Vec2 direction; ///< Of unit length.
};

/// A circle, run anticlockwise; its parameter is the angle.
struct Arc {
    Vec2 centre;
    double radius = 0.0;
};

/// A curve of a cabinet's plan, which has the inside to its left.
struct PlanCurve {
    std::variant<Line, Arc> shape;

    bool is_straight() const { return std::holds_alternative<Line>(shape); }
    Vec2 point_at(double t) const;
    Vec2 direction_at(double t) const;

    /// The length of one unit of the parameter; negative for an arc that was moved inward past its centre.
    double scale() const;

    /// The parameter of the point's foot on the curve; on an arc, the one nearest to `near`.
    double parameter_of(Vec2 point, double near) const;

    /// The parallel curve further inside, with the same parameter.
    PlanCurve moved_inward(double inset) const;
};

/// Where two curves meet; of two such points, the one nearer to `near`.
std::optional<Vec2> meeting_point(const PlanCurve& a, const PlanCurve& b, Vec2 near);

} // namespace korvel::mesh
