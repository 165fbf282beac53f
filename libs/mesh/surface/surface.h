#pragma once

#include "mesh/mesh.h"

#include <optional>
#include <span>
#include <utility>

namespace korvel::mesh {

/// Vertex indices in order along a closed boundary.
using VertexLoop = std::vector<std::size_t>;

/// Triangles under construction, each with a tag that says what it belongs to.
template <class Tag>
struct Surface {
    std::vector<Vec3> vertices;
    std::vector<Triangle> triangles;
    std::vector<Tag> tags; ///< One per triangle.

    /// Returns the new vertex's index.
    std::size_t add_vertex(const Vec3& point) {
        vertices.push_back(point);
        return vertices.size() - 1;
    }

    void add_triangle(Triangle triangle, Tag tag) {
        triangles.push_back(triangle);
        tags.push_back(tag);
    }

    void add_triangles(std::span<const Triangle> added, Tag tag) {
        triangles.insert(triangles.end(), added.begin(), added.end());
        tags.resize(triangles.size(), tag);
    }

    /// Makes the triangles with this tag face the other way.
    void turn_over(Tag tag) {
        for (std::size_t t = 0; t < triangles.size(); ++t)
            if (tags[t] == tag)
                std::swap(triangles[t][1], triangles[t][2]);
    }
};

/// The triangle with each corner replaced by its entry in `indices`.
inline Triangle renumbered(Triangle triangle, const std::vector<std::size_t>& indices) {
    return {indices.at(triangle[0]), indices.at(triangle[1]), indices.at(triangle[2])};
}

/// The loop that the open edges form, from its smallest index on; nothing unless they form exactly one.
std::optional<VertexLoop> open_edge_loop(std::span<const Triangle> triangles);

/// Whether every edge belongs to exactly two triangles, which run along it in opposite directions.
bool is_closed(std::span<const Triangle> triangles);

} // namespace korvel::mesh
