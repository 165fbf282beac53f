#include "mesh/cabinet/plan_curve.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

constexpr double tolerance = 1e-12;

/// The nearer end of a chord, given the square of its half length; a tangent contact survives rounding errors.
std::optional<Vec2> nearer_chord_end(Vec2 middle, Vec2 direction, double half_squared, double magnitude, Vec2 near) {
    if (half_squared < 0.0 && half_squared <= -magnitude * tolerance)
        return std::nullopt;
    const Vec2 half = direction * std::sqrt(std::max(half_squared, 0.0));
    return distance(middle + half, near) <= distance(middle - half, near) ? middle + half : middle - half;
}

std::optional<Vec2> meet(const Line& a, const Line& b, Vec2) {
    const double sine = cross(a.direction, b.direction);
    if (std::abs(sine) < tolerance)
        return std::nullopt;
    return a.origin + a.direction * (cross(b.origin - a.origin, b.direction) / sine);
}

std::optional<Vec2> meet(const Arc& a, const Arc& b, Vec2 near) {
    const double apart = distance(a.centre, b.centre);
    if (a.radius < 0.0 || b.radius < 0.0 || apart < tolerance)
        return std::nullopt;
    const Vec2 toward_b = (b.centre - a.centre) / apart;
    const double foot = (squared(apart) + squared(a.radius) - squared(b.radius)) / (2.0 * apart);
    return nearer_chord_end(a.centre + toward_b * foot, left_normal(toward_b), squared(a.radius) - squared(foot),
                            squared(a.radius) + squared(b.radius), near);
}

std::optional<Vec2> meet(const Arc& arc, const Line& line, Vec2 near) {
    if (arc.radius < 0.0)
        return std::nullopt;
    const Vec2 offset = line.origin - arc.centre;
    const double along = dot(line.direction, offset);
    return nearer_chord_end(line.origin - line.direction * along, line.direction,
                            squared(arc.radius) - dot(offset, offset) + squared(along),
                            squared(arc.radius) + dot(offset, offset), near);
}

std::optional<Vec2> meet(const Line& line, const Arc& arc, Vec2 near) {
    return meet(arc, line, near);
}

} // namespace

Vec2 PlanCurve::point_at(double t) const {
    if (const auto* line = std::get_if<Line>(&shape))
        return line->origin + line->direction * t;
    const Arc& arc = std::get<Arc>(shape);
    return arc.centre + polar(arc.radius, t);
}

Vec2 PlanCurve::direction_at(double t) const {
    return is_straight() ? std::get<Line>(shape).direction : left_normal(polar(1.0, t));
}

double PlanCurve::scale() const {
    return is_straight() ? 1.0 : std::get<Arc>(shape).radius;
}

double PlanCurve::parameter_of(Vec2 point, double near) const {
    if (const auto* line = std::get_if<Line>(&shape))
        return dot(point - line->origin, line->direction);
    return in_turn_nearest(angle_of(point - std::get<Arc>(shape).centre), near);
}

PlanCurve PlanCurve::moved_inward(double inset) const {
    if (const auto* line = std::get_if<Line>(&shape))
        return {Line{line->origin + left_normal(line->direction) * inset, line->direction}};
    const Arc& arc = std::get<Arc>(shape);
    return {Arc{arc.centre, arc.radius - inset}};
}

std::optional<Vec2> meeting_point(const PlanCurve& a, const PlanCurve& b, Vec2 near) {
    return std::visit([&](const auto& first, const auto& second) { return meet(first, second, near); }, a.shape,
                      b.shape);
}

} // namespace korvel::mesh
