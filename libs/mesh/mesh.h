#pragma once

#include "mesh/vec3.h"

#include <vector>

namespace korvel::mesh {

/// The indices of a triangle's vertices, in the order of its corners.
using Triangle = std::array<std::size_t, 3>;

/// A closed surface of triangles whose normals point outward.
struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Triangle> triangles;

    Corners triangle_corners(std::size_t triangle) const {
        const auto [a, b, c] = triangles.at(triangle);
        return {vertices.at(a), vertices.at(b), vertices.at(c)};
    }
    Vec3 triangle_area_vector(std::size_t triangle) const { return area_vector(triangle_corners(triangle)); }
    double triangle_area(std::size_t triangle) const { return 0.5 * length(triangle_area_vector(triangle)); }
    Vec3 triangle_normal(std::size_t triangle) const {
        const Vec3 normal = triangle_area_vector(triangle);
        return normal * (1.0 / length(normal));
    }
    Vec3 triangle_centroid(std::size_t triangle) const { return centroid(triangle_corners(triangle)); }
    double triangle_diameter(std::size_t triangle) const { return diameter(triangle_corners(triangle)); }
};

} // namespace korvel::mesh
