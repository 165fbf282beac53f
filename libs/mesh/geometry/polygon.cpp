#include "mesh/geometry/polygon.h"

#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

double squared_distance_to_segment(Vec2 point, Vec2 from, Vec2 to) {
    const Vec2 along = to - from;
    const double fraction = from == to ? 0.0 : clamp_to(dot(point - from, along) / dot(along, along), 0.0, 1.0);
    const Vec2 offset = point - from - along * fraction;
    return dot(offset, offset);
}

struct Extent {
    double low = infinity, high = -infinity;
};

Extent extent_along(const Polygon& polygon, Vec2 axis) {
    Extent extent;
    for (const Vec2 point : polygon)
        extent = {min_of(extent.low, dot(point, axis)), max_of(extent.high, dot(point, axis))};
    return extent;
}

} // namespace

bool contains(const Polygon& polygon, Vec2 point) {
    bool inside = false;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Vec2 p = polygon[k], q = point_after(polygon, k);
        if ((point.y < p.y) != (point.y < q.y) && point.x < p.x + (q.x - p.x) * (point.y - p.y) / (q.y - p.y))
            inside = !inside;
    }
    return inside;
}

bool keeps_clear_of(std::span<const Polygon> polygons, Vec2 point, double margin) {
    for (const Polygon& polygon : polygons)
        for (std::size_t k = 0; k < polygon.size(); ++k)
            if (!(squared_distance_to_segment(point, polygon[k], point_after(polygon, k)) >= squared(margin)))
                return false;
    return true;
}

Polygon resample_polygon(const Polygon& polygon, double edge) {
    Polygon resampled;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const Vec2 from = polygon[k], to = point_after(polygon, k);
        for (const double fraction : step_starts(0.0, 1.0, steps_along(distance(from, to), edge)))
            resampled.push_back(between(from, to, fraction));
    }
    return resampled;
}

bool outlines_apart(const Polygon& a, const Polygon& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Vec2 axis = left_normal(a[k] - point_after(a, k));
        const double tolerance = (length(axis) + 1e-12) * 1e-9;
        const Extent of_a = extent_along(a, axis), of_b = extent_along(b, axis);
        if (of_b.high <= of_a.low + tolerance || of_a.high <= of_b.low + tolerance)
            return true;
    }
    return false;
}

Bounds bounds_of(const Polygon& polygon) {
    const Extent x = extent_along(polygon, {1.0, 0.0}), y = extent_along(polygon, {0.0, 1.0});
    return {{x.low, y.low}, {x.high, y.high}};
}

std::vector<Vec2> quadtree_seeds(Bounds bounds, double root_side, FunctionRef<double(Vec2)> size_at) {
    constexpr double smallest_side = 1e-6;
    struct Cell {
        Vec2 corner;
        double side;
    };
    const auto is_beyond = [&](Vec2 point) { return point.x > bounds.high.x || point.y > bounds.high.y; };

    std::vector<Vec2> seeds;
    std::vector<Cell> waiting;
    if (root_side > 0.0)
        waiting.push_back({bounds.low, root_side});
    while (!waiting.empty()) {
        const auto [corner, side] = waiting.back();
        waiting.pop_back();
        if (is_beyond(corner))
            continue;
        const double half = side / 2.0;
        const Vec2 centre = corner + Vec2{half, half};
        if (side > smallest_side && size_at(centre) < side) {
            for (const Vec2 offset : {Vec2{}, {half, 0.0}, {0.0, half}, {half, half}})
                waiting.push_back({corner + offset, half});
        } else if (!is_beyond(centre)) {
            seeds.push_back(centre);
        }
    }
    return seeds;
}

} // namespace korvel::mesh
