#pragma once

#include "base/function_ref.h"
#include "base/result.h"
#include "mesh/geometry/vec2.h"
#include "mesh/mesh.h"

namespace korvel::mesh {

/// A vertex of the mesh, and where it lies in the plane of a region.
struct FacePoint {
    std::size_t vertex = 0;
    Vec2 position;
};

/// A closed boundary of a region.
using FaceLoop = std::vector<FacePoint>;

/// The range of a region's edge lengths.
struct RefineLimits {
    double largest_edge = 0.0;
    double edge = 0.0;
    bool graded = false; ///< Whether the edges follow the region's size function.
};

/// A part of a surface that can be laid flat, and whose boundary already has its vertices.
struct FlatRegion {
    FaceLoop outline;
    std::vector<FaceLoop> holes;
};

/// Fills a region with triangles, anticlockwise in its plane, and adds no vertex to its boundary. `size_at` is the
/// edge length wanted at a point; the new inner points are appended to `vertices`, each where `lift` puts it.
Result<std::vector<Triangle>> mesh_flat_region(const FlatRegion& region, FunctionRef<double(Vec2)> size_at,
                                               RefineLimits limits, FunctionRef<Vec3(Vec2)> lift,
                                               std::vector<Vec3>& vertices);

} // namespace korvel::mesh
