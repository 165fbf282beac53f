#pragma once

#include "mesh/cabinet/plan.h"

namespace korvel::mesh {

/// A point of an outline.
struct OutlinePoint {
    Vec2 position;
    double s = 0.0;     ///< The fraction of the plan's outline that it stands for.
    double along = 0.0; ///< The distance from the start of its piece.
};

/// A piece of the plan, moved inward and cut to meet its neighbours.
struct InsetPiece {
    PlanPiece source;
    PlanCurve curve;
    double t0 = 0.0, t1 = 0.0;
    double s = 0.0; ///< The fraction of the plan's outline at its start.

    double length() const { return (t1 - t0) * curve.scale(); }

    /// The point at a distance from its start.
    Vec2 point_along(double distance) const { return curve.point_at(t0 + distance / curve.scale()); }

    /// The distance from its start to the foot of a point.
    double locate(Vec2 point) const { return (curve.parameter_of(point, (t0 + t1) / 2.0) - t0) * curve.scale(); }

    /// Its start and inner points, as far apart as `size_at` asks; its end is the next piece's start.
    std::vector<OutlinePoint> sample_graded(FunctionRef<double(Vec2)> size_at) const;
};

/// The plan moved inward by an amount for each side: the section through a rounded or chamfered edge.
struct InsetOutline {
    std::vector<InsetPiece> pieces;

    double area() const;

    /// The outline with a point about every `spacing`.
    Polygon points(double spacing) const;
};

/// The plan moved inward, without the pieces that become shorter than `spacing`.
Result<InsetOutline> inset_outline(const Plan& plan, const PerSide<double>& insets, double spacing);

/// Checks that the treatments of the top and bottom edges leave some wall, a top and a bottom.
Status check_top_and_bottom(const Cabinet& cabinet, const Plan& plan);

/// How far the cabinet reaches inward, straight across from the point `u` of a face; 0 beside the cabinet.
double depth_across(const Plan& plan, Face face, double u);

} // namespace korvel::mesh
