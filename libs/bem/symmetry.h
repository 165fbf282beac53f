#pragma once

#include "base/result.h"
#include "bem/geometry.h"
#include "bem/matrix.h"

// A body that is a part and its mirror images, all driven alike, is solved on the part alone.

namespace korvel::bem {

/// How a mesh is made of a part, which comes first, and of its images.
struct FoldedMesh {
    /// The part's vertex that each vertex is, or is an image of.
    std::vector<std::size_t> vertex_map;
    /// Each of the part's vertices with its images.
    Grouping vertex_images;
    /// Each of the part's triangles with its images.
    Grouping triangle_images;

    std::size_t part_vertex_count() const { return vertex_images.size(); }
    std::size_t part_triangle_count() const { return triangle_images.size(); }
};

/// Checks that the mesh is `part_triangle_count` triangles and then whole images of them, each in the part's order.
Result<FoldedMesh> fold_mesh(const Mesh& mesh, std::size_t part_triangle_count, std::vector<std::size_t> vertex_map);

/// A mesh without images: the part is all of it.
FoldedMesh plain_fold(const Mesh& mesh);

/// Spreads each column of values at the part's vertices over every vertex of the mesh.
Matrix<c64> unfold_solutions(const Matrix<c64>& solutions, const FoldedMesh& fold);

} // namespace korvel::bem
