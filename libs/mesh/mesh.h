#pragma once

#include "mesh/vec3.h"

#include <cstdint>
#include <vector>

namespace korvel::mesh {

/// The indices of a triangle's vertices, in the order of its corners.
using Triangle = std::array<std::size_t, 3>;

/// The surface of a cabinet that a triangle belongs to.
struct TrianglePart {
    enum class Kind : std::uint8_t {
        Walls,      ///< The cabinet itself.
        Element,    ///< The radiating surface of an element.
        ElementWall ///< A surface of an element that does not radiate.
    };
    Kind kind = Kind::Walls;
    std::size_t element = 0; ///< Its position in `Cabinet::elements`.

    static TrianglePart walls() { return {}; }
    static TrianglePart of_element(std::size_t index) { return {Kind::Element, index}; }
    static TrianglePart wall_of_element(std::size_t index) { return {Kind::ElementWall, index}; }
    bool operator==(const TrianglePart&) const = default;
};

/// The stage of the mesher that made a triangle, and where.
struct TriangleRegion {
    enum class Kind : std::uint8_t { SideWall = 0, CornerWall = 1, Element = 2, Band = 4, CapFace = 5 };
    Kind kind = Kind::Element;
    std::uint8_t index = 0; ///< The side or the corner; for bands and caps, 1 at the top and 0 at the bottom.

    bool operator==(const TriangleRegion&) const = default;
};

/// A closed surface of triangles whose normals point outward.
struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Triangle> triangles;
    std::vector<TrianglePart> parts;     ///< One per triangle.
    std::vector<TriangleRegion> regions; ///< One per triangle.

    Corners triangle_corners(std::size_t triangle) const {
        const auto [a, b, c] = triangles.at(triangle);
        return {vertices.at(a), vertices.at(b), vertices.at(c)};
    }
    Vec3 triangle_area_vector(std::size_t triangle) const { return area_vector(triangle_corners(triangle)); }
    double triangle_area(std::size_t triangle) const { return 0.5 * length(triangle_area_vector(triangle)); }
    Vec3 triangle_centroid(std::size_t triangle) const { return centroid(triangle_corners(triangle)); }
    double triangle_diameter(std::size_t triangle) const { return diameter(triangle_corners(triangle)); }

    /// The indices of the triangles of one part, in increasing order.
    std::vector<std::size_t> triangles_of_part(TrianglePart part) const;

    /// The signed solid angle of the surface, in steradians: 4 pi seen from inside, 0 from outside.
    double solid_angle_at(const Vec3& point) const;

    /// Whether the surface encloses the point, whichever way its triangles face.
    bool contains_point(const Vec3& point) const;
};

} // namespace korvel::mesh
