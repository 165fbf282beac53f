#pragma once

#include "bem/geometry.h"
#include "bem/gpu/layout.h"

namespace korvel::bem {

/// The triangles of a mesh in compact groups that share many vertices, each the size of a workgroup. Cluster c has the
/// slots from 32 c on: slot 32 c + i holds its triangle i, and its vertex i, which is called a row.
struct ClusterTables {
    std::vector<Word> cl_triangles;
    std::vector<Word> cl_vertices;
    /// The rows of the triangle's three corners, a byte each.
    std::vector<Word> cl_corners;
    /// Four words for each slot: up to 16 bytes, 4 position + corner, for the corners on the row's vertex; then 0xFF.
    std::vector<Word> cl_plans;
    /// The slot of each triangle of the mesh.
    std::vector<std::size_t> placements;
    /// The part's clusters, which come first.
    std::size_t test_clusters = 0;

    std::size_t cluster_count() const { return cl_triangles.size() / CLUSTER; }
};

/// Grows clusters greedily from seeds in Morton order. No cluster mixes the part and its images.
ClusterTables build_clusters(const Mesh& mesh, std::size_t part_triangle_count);

} // namespace korvel::bem
