#include "mesh/surface/flat_region.h"

#include "mesh/geometry/numbers.h"
#include "mesh/geometry/polygon.h"
#include "mesh/surface/surface.h"
#include "mesh/surface/triangulation.h"

namespace korvel::mesh {
namespace {

/// Half a seed cell of the largest size has exactly the largest area; rounding must not split it.
constexpr double seeded_area_allowance = 1.000001;

Result<std::vector<std::size_t>> insert_points(Triangulation& triangulation, std::vector<Vec2> points) {
    for (Vec2& point : points)
        for (double* coordinate : {&point.x, &point.y})
            if (std::abs(*coordinate) < 1e-30)
                *coordinate = 0.0;
    auto numbers = triangulation.insert(points);
    if (!numbers)
        return fail("a face's point: {}", numbers.error());
    return numbers;
}

/// The boundary of a region as it enters a triangulation.
struct Boundary {
    std::vector<Polygon> loops;             ///< The outline, then the holes.
    std::vector<std::size_t> mesh_vertices; ///< By the triangulation's numbers.

    Status insert_loop(Triangulation& triangulation, const FaceLoop& loop) {
        Polygon& polygon = loops.emplace_back();
        for (const FacePoint& point : loop)
            polygon.push_back(point.position);
        const auto numbers = insert_points(triangulation, polygon);
        if (!numbers)
            return fail(numbers.error());
        for (std::size_t k = 0; k < loop.size(); ++k)
            if ((*numbers)[k] == mesh_vertices.size())
                mesh_vertices.push_back(loop[k].vertex);
        if (!triangulation.constrain_loop(*numbers))
            return fail("a face's outline crosses itself");
        return {};
    }

    bool encloses(Vec2 point) const {
        return contains(loops.front(), point) &&
               std::none_of(loops.begin() + 1, loops.end(), [&](const Polygon& hole) { return contains(hole, point); });
    }
};

/// A root cell that halves down to exactly the coarsest size wanted.
double root_side(Bounds bounds, FunctionRef<double(Vec2)> size_at) {
    const auto [low, high] = bounds;
    double coarsest = 0.0;
    for (const Vec2 point : {low, high, {low.x, high.y}, {high.x, low.y}, between(low, high, 0.5)})
        if (const double size = size_at(point); is_positive(size))
            coarsest = std::max(coarsest, size);
    const double extent = std::max(high.x - low.x, high.y - low.y);
    return coarsest > 1e-6 && coarsest < extent ? coarsest * std::exp2(std::ceil(std::log2(extent / coarsest)))
                                                : extent;
}

std::vector<Vec2> graded_seeds(const Boundary& boundary, FunctionRef<double(Vec2)> size_at) {
    const Bounds bounds = bounds_of(boundary.loops.front());
    std::vector<Vec2> seeds = quadtree_seeds(bounds, root_side(bounds, size_at), size_at);
    std::erase_if(seeds, [&](Vec2 seed) {
        return !boundary.encloses(seed) || !keeps_clear_of(boundary.loops, seed, size_at(seed) / 2.0);
    });
    return seeds;
}

} // namespace

Result<std::vector<Triangle>> mesh_flat_region(const FlatRegion& region, FunctionRef<double(Vec2)> size_at,
                                               RefineLimits limits, FunctionRef<Vec3(Vec2)> lift,
                                               std::vector<Vec3>& vertices) {
    Triangulation triangulation;
    Boundary boundary;
    Status inserted = boundary.insert_loop(triangulation, region.outline);
    for (const FaceLoop& hole : region.holes)
        if (inserted)
            inserted = boundary.insert_loop(triangulation, hole);
    if (!inserted)
        return fail(inserted.error());

    AreaLimits areas = AreaLimits::for_edges(limits.edge, limits.largest_edge);
    if (limits.graded) {
        if (const auto seeded = insert_points(triangulation, graded_seeds(boundary, size_at)); !seeded)
            return fail(seeded.error());
        areas.largest *= seeded_area_allowance;
    }
    auto triangles = triangulation.refine(areas, [&](Vec2 point) { return boundary.encloses(point); });
    if (!triangles)
        return fail("a face's mesh could not be refined: {}", triangles.error());

    std::vector<std::size_t> indices = std::move(boundary.mesh_vertices);
    for (const Vec2 point : std::span(triangulation.points()).subspan(indices.size())) {
        indices.push_back(vertices.size());
        vertices.push_back(lift(point));
    }
    for (Triangle& triangle : *triangles)
        triangle = renumbered(triangle, indices);
    return triangles;
}

} // namespace korvel::mesh
