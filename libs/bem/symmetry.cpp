#include "bem/symmetry.h"

#include "base/contract.h"

namespace korvel::bem {

Result<FoldedMesh> fold_mesh(const Mesh& mesh, std::size_t part_triangle_count, std::vector<std::size_t> vertex_map) {
    const std::size_t triangle_count = mesh.triangles.size();
    if (part_triangle_count == 0 || triangle_count == 0 || triangle_count % part_triangle_count != 0 ||
        vertex_map.size() != mesh.vertices.size())
        return fail("{} triangles and {} vertices are not images of {} triangles", triangle_count, vertex_map.size(),
                    part_triangle_count);

    std::size_t part_vertex_count = 0;
    for (const mesh::Triangle& triangle : std::span(mesh.triangles).first(part_triangle_count))
        part_vertex_count = std::max(part_vertex_count, std::ranges::max(triangle) + 1);
    for (std::size_t vertex = 0; vertex < vertex_map.size(); ++vertex)
        if (vertex < part_vertex_count ? vertex_map[vertex] != vertex : vertex_map[vertex] >= part_vertex_count)
            return fail("vertex {} is not the part's or an image of one", vertex);

    const auto part_vertex = [&](std::size_t vertex) { return vertex_map.at(vertex); };
    const auto part_triangle = [&](std::size_t triangle) { return triangle % part_triangle_count; };
    for (std::size_t triangle = 0; triangle < triangle_count; ++triangle)
        if (!std::ranges::is_permutation(mesh.triangles[triangle], mesh.triangles[part_triangle(triangle)], {},
                                         part_vertex, part_vertex))
            return fail("triangle {} is not an image of the part's", triangle);

    return FoldedMesh{vertex_map, group_by(vertex_map.size(), part_vertex_count, part_vertex),
                      group_by(triangle_count, part_triangle_count, part_triangle)};
}

FoldedMesh plain_fold(const Mesh& mesh) {
    const Grouping vertices = identity_grouping(mesh.vertices.size());
    return {vertices.members, vertices, identity_grouping(mesh.triangles.size())};
}

Matrix<c64> unfold_solutions(const Matrix<c64>& solutions, const FoldedMesh& fold) {
    require(solutions.rows() == fold.part_vertex_count(), "a solution has a value per vertex of the part");
    Matrix<c64> unfolded(fold.vertex_map.size(), solutions.columns());
    for (std::size_t column = 0; column < unfolded.columns(); ++column)
        for (std::size_t vertex = 0; vertex < unfolded.rows(); ++vertex)
            unfolded(vertex, column) = solutions(fold.vertex_map[vertex], column);
    return unfolded;
}

} // namespace korvel::bem
