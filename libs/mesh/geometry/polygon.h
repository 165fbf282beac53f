#pragma once

#include "base/function_ref.h"
#include "mesh/geometry/vec2.h"

#include <span>
#include <vector>

namespace korvel::mesh {

/// A closed outline; the last point is joined to the first.
using Polygon = std::vector<Vec2>;

/// The end of the polygon's edge that starts at point `k`.
inline Vec2 point_after(const Polygon& polygon, std::size_t k) {
    return polygon[k + 1 < polygon.size() ? k + 1 : 0];
}

/// Whether the point is inside, by the even-odd rule.
bool contains(const Polygon& polygon, Vec2 point);

/// Whether the point is at least `margin` from every edge of every polygon.
bool keeps_clear_of(std::span<const Polygon> polygons, Vec2 point, double margin);

/// The polygon with each edge cut into the fewest equal pieces of at most `edge`.
Polygon resample_polygon(const Polygon& polygon, double edge);

/// Whether an edge of `a` separates the two convex outlines; touching ones are apart.
bool outlines_apart(const Polygon& a, const Polygon& b);

/// A rectangle along the axes.
struct Bounds {
    Vec2 low, high;
};

/// The smallest rectangle around the points.
Bounds bounds_of(const Polygon& polygon);

/// A graded grid within the bounds: the centres of square cells, quartered from one root cell at the lower corner
/// until each is no larger than the size wanted at its centre.
std::vector<Vec2> quadtree_seeds(Bounds bounds, double root_side, FunctionRef<double(Vec2)> size_at);

} // namespace korvel::mesh
