#include "mesh/cabinet/inset_outline.h"

#include "base/contract.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/arc_length.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

double inset_of(PieceOrigin origin, const PerSide<double>& insets) {
    if (origin.kind == PieceOrigin::Kind::Side)
        return insets[origin.index];
    return (insets[(origin.index + side_count - 1) % side_count] + insets[origin.index]) / 2.0;
}

/// Ends `a` and starts `b` where they meet; false when they do not.
bool join_pieces(InsetPiece& a, InsetPiece& b) {
    const PlanPiece &before = a.source, &after = b.source;
    const double next_s = after.s0 < before.s1 ? after.s0 + 1.0 : after.s0;
    const bool are_neighbours = next_s == before.s1;
    if (are_neighbours && after.smooth) {
        a.t1 = before.t1;
        b.t0 = after.t0;
        b.s = after.s0;
        return true;
    }
    const auto junction = meeting_point(a.curve, b.curve, between(before.end(), after.start(), 0.5));
    if (!junction)
        return false;
    a.t1 = a.curve.parameter_of(*junction, before.t1);
    b.t0 = b.curve.parameter_of(*junction, after.t0);
    b.s = wrapped((before.s1 + next_s) / 2.0, 1.0);
    return true;
}

double bend_radius(const InsetPiece& piece) {
    return piece.curve.is_straight() ? infinity : piece.source.curve.scale();
}

/// Joins all pieces, and returns the one that has to go, if any: the tighter of two that miss each other, or else
/// the shortest if it is too short.
Result<std::optional<std::size_t>> join_all(std::vector<InsetPiece>& pieces, double spacing) {
    if (pieces.size() < 2)
        return fail(nothing_left_of_plan);
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        const std::size_t b = (a + 1) % pieces.size();
        if (join_pieces(pieces[a], pieces[b]))
            continue;
        if (pieces[a].curve.is_straight() && pieces[b].curve.is_straight())
            return fail(nothing_left_of_plan);
        return bend_radius(pieces[a]) <= bend_radius(pieces[b]) ? a : b;
    }
    const auto shortest = first_argmin(pieces, &InsetPiece::length);
    return shortest && pieces[*shortest].length() < spacing ? shortest : std::nullopt;
}

} // namespace

std::vector<OutlinePoint> InsetPiece::sample_graded(FunctionRef<double(Vec2)> size_at) const {
    const auto parameter = [&](double fraction) { return t0 + fraction * (t1 - t0); };
    std::vector<double> fractions =
        graded_fractions(length(), [&](double fraction) { return size_at(curve.point_at(parameter(fraction))); });
    fractions.pop_back();

    std::vector<OutlinePoint> points;
    for (const double fraction : fractions) {
        const double t = parameter(fraction);
        const double plan_s = source.s0 + (t - source.t0) * (source.s1 - source.s0) / (source.t1 - source.t0);
        points.push_back({curve.point_at(t), points.empty() ? s : plan_s, fraction * length()});
    }
    return points;
}

double InsetOutline::area() const {
    double area = 0.0;
    for (const InsetPiece& piece : pieces) {
        area += cross(piece.curve.point_at(piece.t0), piece.curve.point_at(piece.t1)) / 2.0;
        if (const double sweep = piece.t1 - piece.t0; !piece.curve.is_straight())
            area += squared(piece.curve.scale()) * (sweep - std::sin(sweep)) / 2.0;
    }
    return area;
}

Polygon InsetOutline::points(double spacing) const {
    Polygon polygon;
    for (const InsetPiece& piece : pieces)
        for (const double t : step_starts(piece.t0, piece.t1, steps_along(piece.length(), spacing)))
            polygon.push_back(piece.curve.point_at(t));
    return polygon;
}

Result<InsetOutline> inset_outline(const Plan& plan, const PerSide<double>& insets, double spacing) {
    InsetOutline outline;
    for (const PlanPiece& piece : plan.pieces)
        outline.pieces.push_back({piece, piece.curve.moved_inward(inset_of(piece.origin, insets))});
    for (;;) {
        const auto leaving = join_all(outline.pieces, max_of(spacing, 1e-12));
        if (!leaving)
            return fail(leaving.error());
        if (!*leaving)
            return outline;
        outline.pieces.erase(outline.pieces.begin() + static_cast<std::ptrdiff_t>(**leaving));
    }
}

Status check_top_and_bottom(const Cabinet& cabinet, const Plan& plan) {
    if (cabinet.height <= band_depth(cabinet.top_edges) + band_depth(cabinet.bottom_edges))
        return fail("the top's and the bottom's roundings or chamfers leave no height between them");
    for (const auto& edges : {cabinet.top_edges, cabinet.bottom_edges}) {
        if (band_depth(edges) == 0.0)
            continue;
        PerSide<double> insets;
        std::ranges::transform(edges, insets.begin(), &EdgeTreatment::size);
        if (const auto cap = inset_outline(plan, insets, 0.0); !cap || !(cap->area() > 0.0))
            return fail(nothing_left_of_plan);
    }
    return {};
}

double depth_across(const Plan& plan, Face face, double u) {
    const auto outline = inset_outline(plan, {}, 0.0);
    require(outline.has_value(), "a plan has an outline");
    const Polygon polygon = outline->points(0.001);
    const Vec2 from = plan.corners[side_of(face)], to = plan.corners[(side_of(face) + 1) % side_count];
    const Vec2 tangent = normalised(to - from);
    const Vec2 start = (from + to) * 0.5 + tangent * u, ray = left_normal(tangent);

    double depth = 0.0;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Vec2 edge = point_after(polygon, k) - polygon[k], offset = polygon[k] - start;
        const double sine = cross(ray, edge);
        if (std::abs(sine) < 1e-15 || !is_within(cross(offset, ray) / sine, -1e-12, 1.000000000001))
            continue;
        if (const double reach = cross(offset, edge) / sine; reach > 1e-9)
            depth = std::max(depth, reach);
    }
    return depth;
}

} // namespace korvel::mesh
