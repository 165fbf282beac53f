#include "mesh/elements/placement.h"

#include "mesh/elements/element_piece.h"

#include <bit>
#include <map>

namespace korvel::mesh {
namespace {

using CoordinateBits = std::array<std::uint64_t, 3>;

/// Collects pieces, each moved onto its face.
struct Placement {
    const Cabinet& cabinet;
    PlacedElements placed;
    std::map<CoordinateBits, std::size_t> mouth_vertices;

    void join(const ElementPiece& piece, Face face) {
        const auto& [vertices, triangles, parts] = piece.surface;
        std::vector<bool> is_on_mouth(vertices.size());
        for (const std::size_t vertex : piece.mouth)
            is_on_mouth[vertex] = true;

        std::vector<std::size_t> indices;
        for (std::size_t vertex = 0; vertex < vertices.size(); ++vertex) {
            const Vec3 point = face_point(face, cabinet, vertices[vertex]);
            indices.push_back(is_on_mouth[vertex] ? weld(point) : placed.surface.add_vertex(point));
        }
        for (std::size_t t = 0; t < triangles.size(); ++t)
            placed.surface.add_triangle(renumbered(triangles[t], indices), parts[t]);
        VertexLoop& mouth = placed.mouths[side_of(face)].emplace_back();
        for (const std::size_t vertex : piece.mouth)
            mouth.push_back(indices[vertex]);
    }

    std::size_t weld(const Vec3& point) {
        const auto [entry, is_new] = mouth_vertices.try_emplace(std::bit_cast<CoordinateBits>(point));
        if (is_new)
            entry->second = placed.surface.add_vertex(point);
        return entry->second;
    }
};

} // namespace

Result<PlacedElements> place_elements(const Cabinet& cabinet, const MeshOptions& options) {
    Placement placement{cabinet};
    for (std::size_t index = 0; index < cabinet.elements.size(); ++index) {
        // A tweeter is meshed with its coaxial driver.
        if (std::holds_alternative<CoaxialTweeter>(cabinet.elements[index].kind))
            continue;
        const auto piece = mesh_element_alone(cabinet, index, options);
        if (!piece)
            return fail(piece.error());
        placement.join(*piece, cabinet.elements[index].face);
    }
    return std::move(placement.placed);
}

} // namespace korvel::mesh
