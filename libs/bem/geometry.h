#pragma once

#include "bem/grouping.h"
#include "mesh/mesh.h"

#include <cstdint>

// The solver's view of a mesh. The unknowns are the pressures at its vertices; on a triangle, the hat function of a
// corner is that corner's barycentric coordinate.

namespace korvel::bem {

using mesh::Corners;
using mesh::Mesh;
using mesh::Vec3;
using mesh::Vector3;

/// All that the quadrature and the operators need of one triangle.
struct TriangleRecord {
    mesh::Triangle vertices;
    Corners corners;
    Vec3 normal;
    /// Twice the area.
    double jacobian;
    /// The surface curls of the three hat functions.
    std::array<Vec3, 3> curls;
    Vec3 centroid;
    double diameter;
};

/// The record of each triangle, in order.
std::vector<TriangleRecord> triangle_records(const Mesh& mesh);

/// The smallest box around some points.
struct Bounds {
    Vec3 low;
    Vec3 high;
};
Bounds bounds_of(std::span<const Vec3> points);

/// What two triangles have in common.
enum class TouchKind : std::uint8_t { Identical, CommonEdge, CommonVertex, Apart = 255 };

/// The corners of a triangle in some order.
using CornerOrder = std::array<std::size_t, 3>;

/// How a test and a trial triangle touch, with the orders that bring their shared vertices to the front.
struct PairTouch {
    CornerOrder test_order = {0, 1, 2};
    TouchKind kind = TouchKind::Apart;
    CornerOrder trial_order = {0, 1, 2};
};

/// How the triangles `x` and `y`, which have these vertices, touch. Throws if they are two with the same vertices.
PairTouch classify_touch(std::size_t x, std::size_t y, const mesh::Triangle& test, const mesh::Triangle& trial);

/// The triangles around each vertex.
Grouping triangles_by_vertex(const Mesh& mesh);

/// For each of the first `test_count` triangles, those that share a vertex with it, itself included.
Grouping touching_lists(const Mesh& mesh, std::size_t test_count);

} // namespace korvel::bem
