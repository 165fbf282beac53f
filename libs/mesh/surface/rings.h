#pragma once

#include "mesh/mesh.h"

namespace korvel::mesh {

/// Vertices along a loop or an arc. Swept surfaces are strips between rings.
struct Ring {
    std::vector<std::size_t> vertices;
    /// How far round each vertex is, increasing; one turn of a loop is 1. Equal places of two rings face each other.
    std::vector<double> places;
    bool closed = true;

    /// Appends the points to a mesh's vertices and returns their ring.
    static Ring add(std::vector<Vec3>& mesh_vertices, const std::vector<Vec3>& points, std::vector<double> places,
                    bool closed);

    std::size_t segments() const { return closed ? vertices.size() : vertices.size() - 1; }
};

/// The strip between two rings. Its triangles go from `a` to `b` and on in the rings' direction.
std::vector<Triangle> stitch_rings(const Ring& a, const Ring& b);

/// The triangles between a ring and one vertex, which run the same way round as a strip's.
std::vector<Triangle> fan_ring(const Ring& ring, std::size_t apex);

} // namespace korvel::mesh
