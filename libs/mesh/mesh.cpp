#include "mesh/mesh.h"

#include "mesh/geometry/angles.h"

namespace korvel::mesh {

std::vector<std::size_t> Mesh::triangles_of_part(TrianglePart part) const {
    std::vector<std::size_t> found;
    for (std::size_t triangle = 0; triangle < parts.size(); ++triangle)
        if (parts[triangle] == part)
            found.push_back(triangle);
    return found;
}

// Van Oosterom and Strackee, "The solid angle of a plane triangle", 1983.
double Mesh::solid_angle_at(const Vec3& point) const {
    double sum = -0.0;
    for (std::size_t triangle = 0; triangle < triangles.size(); ++triangle) {
        const Corners corners = triangle_corners(triangle);
        const Vec3 a = corners[0] - point, b = corners[1] - point, c = corners[2] - point;
        const double la = length(a), lb = length(b), lc = length(c);
        sum += 2.0 * std::atan2(dot(a, cross(b, c)), la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la);
    }
    return sum;
}

bool Mesh::contains_point(const Vec3& point) const {
    return std::abs(solid_angle_at(point)) > whole_turn;
}

} // namespace korvel::mesh
