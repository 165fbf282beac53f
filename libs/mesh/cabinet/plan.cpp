#include "mesh/cabinet/plan.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

constexpr PerSide<std::string_view> corner_names{"front left", "front right", "back right", "back left"};

/// A smaller turn at a corner is none.
constexpr double smooth_turn = 1e-9;

bool has_valid_sizes(const Cabinet& cabinet) {
    for (const auto& treatments : {cabinet.corners, cabinet.top_edges, cabinet.bottom_edges})
        if (!std::ranges::all_of(treatments, is_zero_or_more, &EdgeTreatment::size))
            return false;
    return std::ranges::all_of(cabinet.face_bows, is_zero_or_more) && is_positive(cabinet.back_width.value_or(1.0));
}

PlanPiece line_between(Vec2 from, Vec2 to) {
    return {.curve = {Line{from, normalised(to - from)}}, .t1 = distance(from, to)};
}

PlanPiece arc_between(Vec2 from, Vec2 to, Arc circle) {
    const double start = angle_of(from - circle.centre);
    return {.curve = {circle}, .t0 = start, .t1 = start + wrapped(angle_of(to - circle.centre) - start)};
}

PlanPiece bowed_side(Vec2 from, Vec2 to, double bow) {
    if (bow == 0.0)
        return line_between(from, to);
    const double radius = (squared(bow) + squared(distance(from, to)) / 4.0) / (2.0 * bow);
    return arc_between(from, to, {(from + to) * 0.5 + left_normal(normalised(to - from)) * (radius - bow), radius});
}

/// Shortens both sides to where a circle touches them, and returns its arc.
std::optional<PlanPiece> round_corner(PlanPiece& before, PlanPiece& after, double radius, Vec2 corner) {
    const auto centre = meeting_point(before.curve.moved_inward(radius), after.curve.moved_inward(radius), corner);
    if (!centre)
        return std::nullopt;
    before.t1 = before.curve.parameter_of(*centre, before.t1);
    after.t0 = after.curve.parameter_of(*centre, after.t0);
    PlanPiece arc = arc_between(before.end(), after.start(), {*centre, radius});
    arc.smooth = after.smooth = true;
    return arc;
}

/// Shortens both sides by a chord of this size, and returns the line between their new ends.
std::optional<PlanPiece> chamfer_corner(PlanPiece& before, PlanPiece& after, double size) {
    const auto trim = [&](const PlanCurve& curve) {
        return curve.is_straight() ? size : 2.0 * std::asin(size / (2.0 * curve.scale()));
    };
    before.t1 -= trim(before.curve);
    after.t0 += trim(after.curve);
    if (std::isnan(before.t1) || std::isnan(after.t0))
        return std::nullopt;
    return line_between(before.end(), after.start());
}

/// The piece that replaces a corner, if any; the two sides make room for it.
Result<std::optional<PlanPiece>> treat_corner(const Cabinet& cabinet, std::size_t corner, PerSide<PlanPiece>& sides) {
    PlanPiece &before = sides[(corner + side_count - 1) % side_count], &after = sides[corner];
    const EdgeTreatment treatment = cabinet.corners[corner];
    const Vec2 arriving = before.curve.direction_at(before.t1), leaving = after.curve.direction_at(after.t0);
    const double turn = std::atan2(cross(arriving, leaving), dot(arriving, leaving));
    if (turn < -smooth_turn)
        return fail("the plan turns inward at its {} corner: the sides bow out too much", corner_names[corner]);
    after.smooth = turn <= smooth_turn;
    if (treatment.size == 0.0)
        return std::nullopt;
    if (after.smooth)
        return fail("the {} corner is already smooth: it takes no rounding or chamfer", corner_names[corner]);

    auto piece = treatment.kind == EdgeTreatment::Kind::Rounding
                     ? round_corner(before, after, treatment.size, cabinet.plan_corners()[corner])
                     : chamfer_corner(before, after, treatment.size);
    if (!piece)
        return fail("the {} corner's rounding or chamfer does not fit between its sides", corner_names[corner]);
    piece->origin = {PieceOrigin::Kind::Corner, corner};
    return piece;
}

/// Leaves out the sides that their corners have used up; a kink at either end of one stays a kink.
Status drop_empty_sides(std::vector<PlanPiece>& pieces, double tolerance) {
    const auto is_empty_side = [&](const PlanPiece& piece) {
        return piece.origin.kind == PieceOrigin::Kind::Side && piece.length() <= tolerance;
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!is_empty_side(pieces[k]))
            continue;
        if (pieces[k].length() < -tolerance)
            return fail("the roundings or chamfers at the ends of the {} overlap", side_names[pieces[k].origin.index]);
        pieces[(k + 1) % pieces.size()].smooth &= pieces[k].smooth;
    }
    std::erase_if(pieces, is_empty_side);
    return {};
}

Status share_out_outline(std::vector<PlanPiece>& pieces) {
    double total = 0.0;
    for (PlanPiece& piece : pieces) {
        if (!(piece.length() > 0.0))
            return fail(nothing_left_of_plan);
        piece.s0 = total;
        piece.s1 = total += piece.length();
    }
    for (PlanPiece& piece : pieces) {
        piece.s0 /= total;
        piece.s1 /= total;
    }
    return {};
}

} // namespace

const PlanPiece* Plan::flat_stretch(Face face) const {
    const auto found = std::ranges::find_if(
        pieces, [&](const PlanPiece& piece) { return piece.is_flat_side() && piece.origin.index == side_of(face); });
    return found == pieces.end() ? nullptr : &*found;
}

double Plan::chord(Face face) const {
    return distance(corners[side_of(face)], corners[(side_of(face) + 1) % side_count]);
}

Result<Plan> build_plan(const Cabinet& cabinet) {
    if (!has_valid_sizes(cabinet))
        return fail("the cabinet's shape takes sizes of zero or more");
    Plan plan{.corners = cabinet.plan_corners()};

    PerSide<PlanPiece> sides;
    for (std::size_t side = 0; side < side_count; ++side) {
        const Vec2 from = plan.corners[side], to = plan.corners[(side + 1) % side_count];
        if (cabinet.face_bows[side] > distance(from, to) * 0.5 * 1.000000000001)
            return fail("the {} bows out more than half its width", side_names[side]);
        sides[side] = bowed_side(from, to, cabinet.face_bows[side]);
        sides[side].origin = {PieceOrigin::Kind::Side, side};
    }

    PerSide<std::optional<PlanPiece>> corners;
    for (std::size_t corner = 0; corner < side_count; ++corner) {
        const auto piece = treat_corner(cabinet, corner, sides);
        if (!piece)
            return fail(piece.error());
        corners[corner] = *piece;
    }

    for (std::size_t side = 0; side < side_count; ++side) {
        if (corners[side])
            plan.pieces.push_back(*corners[side]);
        plan.pieces.push_back(sides[side]);
    }
    Status assembled = drop_empty_sides(plan.pieces, 1e-9 * std::max(cabinet.width + cabinet.depth, 1e-9));
    if (assembled)
        assembled = share_out_outline(plan.pieces);
    if (!assembled)
        return fail(assembled.error());
    return plan;
}

} // namespace korvel::mesh
