#include "mesh/waveguide/wall_entry.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr std::size_t most_slots = 64;

/// The points of an arc of radius r about (0, centre_y), both ends included.
std::vector<Vec2> arc_points(double centre_y, double radius, double from, double to, std::size_t count) {
    std::vector<Vec2> points;
    for (std::size_t j = 0; j <= count; ++j) {
        const double theta = from + static_cast<double>(j) * (to - from) / static_cast<double>(count);
        points.push_back({radius * std::cos(theta), centre_y + radius * std::sin(theta)});
    }
    return points;
}

/// The start and inner points of a straight side cut into pieces of at most `spacing`.
void add_side(Polygon& polygon, Vec2 from, Vec2 to, double spacing) {
    const double side = distance(from, to);
    if (!(side > 0.0))
        return;
    const std::size_t pieces = steps_along(side, spacing);
    for (std::size_t k = 0; k < pieces; ++k)
        polygon.push_back(between(from, to, static_cast<double>(k) / static_cast<double>(pieces)));
}

/// The start and inner points of an arc about a centre.
void add_arc(Polygon& polygon, Vec2 centre, double radius, double from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        polygon.push_back(centre + polar(radius, from + static_cast<double>(k) * quarter_turn / count));
}

/// Drops points nearer than the tolerance to the one kept before them, and a last point that repeats the first.
Polygon cleaned(const Polygon& points, double tolerance, bool repeatedly) {
    Polygon kept;
    for (const Vec2 point : points)
        if (kept.empty() || !(distance(kept.back(), point) < tolerance))
            kept.push_back(point);
    do {
        if (kept.size() <= 1 || !(distance(kept.back(), kept.front()) <= tolerance))
            break;
        kept.pop_back();
    } while (repeatedly);
    return kept;
}

Polygon drop_outline(const WallEntry& entry, double spacing) {
    const double head = entry.width / 2.0, tail = *entry.drop_tail * head;
    const double head_y = entry.height / 2.0 - head, tail_y = -entry.height / 2.0 + tail;
    const double centres = entry.height - head - tail;
    const double alpha = centres > 0.0 ? std::asin(std::clamp((head - tail) / centres, -1.0, 1.0)) : quarter_turn;
    const std::size_t head_steps = steps_along(head * (half_turn + 2.0 * alpha), spacing / 2.0, 2);
    const std::vector<Vec2> head_arc = arc_points(head_y, head, -alpha, half_turn + alpha, head_steps);
    std::vector<Vec2> tail_arc{{0.0, -entry.height / 2.0}};
    if (tail > 0.0)
        tail_arc = arc_points(tail_y, tail, half_turn + alpha, whole_turn - alpha,
                              steps_along(tail * (half_turn - 2.0 * alpha), spacing / 2.0, 2));
    const auto add_inner = [&](Polygon& polygon, Vec2 from, Vec2 to) {
        const auto pieces = saturate_cast<std::size_t>(std::ceil(distance(from, to) / spacing));
        for (std::size_t j = 1; j < pieces; ++j)
            polygon.push_back(between(from, to, static_cast<double>(j) / static_cast<double>(pieces)));
    };
    Polygon polygon(head_arc.begin(), head_arc.end());
    add_inner(polygon, head_arc.back(), tail_arc.front());
    polygon.insert(polygon.end(), tail_arc.begin(), tail_arc.end());
    add_inner(polygon, tail_arc.back(), head_arc.front());
    return cleaned(polygon, spacing * 1e-12, true);
}

} // namespace

WallEntry::SlotSize WallEntry::slot_size() const {
    const auto n = static_cast<double>(slots);
    if (stacked)
        return {width, (height - (n - 1.0) * bar) / n};
    return {(width - (n - 1.0) * bar) / n, height};
}

double WallEntry::checking_length() const {
    const SlotSize slot = slot_size();
    return std::max(min_of(slot.width, slot.height) / 4.0, 0.0001);
}

double WallEntry::meshing_length(double wall) const {
    const SlotSize slot = slot_size();
    return min_of(0.7 * wall, min_of(slot.width, slot.height) / 3.0);
}

Status check_entry(const WallEntry& entry) {
    if (!std::ranges::all_of(
            std::array{entry.centre_z, entry.angle, entry.width, entry.height, entry.corner_radius, entry.bar},
            is_finite) ||
        !(entry.width > 0.0) || !(entry.height > 0.0))
        return fail("an entry needs a positive width and height");
    if (entry.angle < 0.0 || entry.angle > quarter_turn)
        return fail("an entry's angle lies within the quarter, 0 to 90°");
    if (entry.slots == 0 || entry.slots > most_slots)
        return fail("an entry has 1 to 64 slots");
    if (entry.bar < 0.0 || (entry.bar <= 0.0 && entry.slots > 1))
        return fail("slots need bars between them");
    const WallEntry::SlotSize slot = entry.slot_size();
    if (!(slot.width > 0.0) || !(slot.height > 0.0))
        return fail("the bars leave no room for the slots");
    if (entry.corner_radius < 0.0 || entry.corner_radius > std::min(slot.width, slot.height) * 0.5 + 1e-12)
        return fail("a slot's corners are rounded by half its narrower side at most");
    if (!entry.drop_tail)
        return {};
    if (!is_within(*entry.drop_tail, 0.0, 1.0))
        return fail("a drop's tail is 0 to 1 times its head");
    if (entry.slots != 1)
        return fail("a drop is one opening, without slots");
    if (entry.height < entry.width - 1e-12)
        return fail("a drop is longer along the wall than across");
    return {};
}

Polygon rounded_rectangle(Vec2 centre, double half_width, double half_height, double corner_radius, double spacing) {
    const double r = corner_radius, right = centre.x + half_width, left = centre.x - half_width;
    const double top = centre.y + half_height, bottom = centre.y - half_height;
    const std::size_t arc_steps = steps_along(quarter_turn * r, spacing / 2.0, 2);
    Polygon polygon;
    add_side(polygon, {right, bottom + r}, {right, top - r}, spacing);
    if (r > 0.0)
        add_arc(polygon, {right - r, top - r}, r, 0.0, arc_steps);
    add_side(polygon, {right - r, top}, {left + r, top}, spacing);
    if (r > 0.0)
        add_arc(polygon, {left + r, top - r}, r, quarter_turn, arc_steps);
    add_side(polygon, {left, top - r}, {left, bottom + r}, spacing);
    if (r > 0.0)
        add_arc(polygon, {left + r, bottom + r}, r, half_turn, arc_steps);
    add_side(polygon, {left + r, bottom}, {right - r, bottom}, spacing);
    if (r > 0.0)
        add_arc(polygon, {right - r, bottom + r}, r, 3.0 * quarter_turn, arc_steps);
    return cleaned(polygon, std::max(spacing, 1e-9) * 1e-12, false);
}

std::vector<Polygon> entry_outline(const WallEntry& entry, double spacing) {
    if (entry.drop_tail)
        return {drop_outline(entry, spacing)};
    const WallEntry::SlotSize slot = entry.slot_size();
    const double radius = std::min(entry.corner_radius, min_of(slot.width, slot.height) / 2.0);
    std::vector<Polygon> outlines;
    for (std::size_t i = 0; i < entry.slots; ++i) {
        const double offset = static_cast<double>(i);
        const Vec2 centre =
            entry.stacked ? Vec2{0.0, -entry.height / 2.0 + slot.height / 2.0 + offset * (slot.height + entry.bar)}
                          : Vec2{-entry.width / 2.0 + slot.width / 2.0 + offset * (slot.width + entry.bar), 0.0};
        outlines.push_back(rounded_rectangle(centre, slot.width / 2.0, slot.height / 2.0, radius, spacing));
    }
    return outlines;
}

} // namespace korvel::mesh
