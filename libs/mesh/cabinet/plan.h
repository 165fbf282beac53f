#pragma once

#include "base/result.h"
#include "mesh/cabinet/cabinet.h"
#include "mesh/cabinet/plan_curve.h"

namespace korvel::mesh {

/// The side, or the rounded or chamfered corner, that a piece of the plan belongs to.
struct PieceOrigin {
    enum class Kind : std::uint8_t { Side, Corner };
    Kind kind = Kind::Side;
    std::size_t index = 0;
};

/// A straight or circular piece of the plan.
struct PlanPiece {
    PlanCurve curve;
    PieceOrigin origin;
    double t0 = 0.0, t1 = 0.0; ///< The range of the curve's parameter.
    double s0 = 0.0, s1 = 0.0; ///< The fractions of the whole outline's length at its ends.
    bool smooth = false;       ///< Whether it continues the piece before it without a kink.

    double length() const { return (t1 - t0) * curve.scale(); }
    Vec2 start() const { return curve.point_at(t0); }
    Vec2 end() const { return curve.point_at(t1); }

    /// Whether it is the flat stretch of a side, where elements can stand.
    bool is_flat_side() const { return origin.kind == PieceOrigin::Kind::Side && curve.is_straight(); }
};

/// The outline of a cabinet's horizontal section, anticlockwise from the front left corner.
struct Plan {
    std::vector<PlanPiece> pieces;
    PerSide<Vec2> corners;

    /// The flat stretch of a face, if it has one.
    const PlanPiece* flat_stretch(Face face) const;

    /// The distance between the corners of a face.
    double chord(Face face) const;
};

/// The error of a shape whose top or bottom vanishes.
inline constexpr std::string_view nothing_left_of_plan =
    "the top's or the bottom's rounding or chamfer leaves nothing of the plan";

/// The plan of a cabinet whose width and depth are positive, or why its shape cannot be built.
Result<Plan> build_plan(const Cabinet& cabinet);

} // namespace korvel::mesh
