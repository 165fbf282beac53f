#include "mesh/elements/placement.h"

#include "mesh/elements/element_piece.h"

#include "base/contract.h"
#include "mesh/cabinet/merged_pairs.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/merged_mesh.h"

#include <algorithm>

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

Result<ElementPiece> place_merged_pair(const Cabinet& cabinet, std::pair<std::size_t, std::size_t> pair,
                                       const MeshOptions& options) {
    const auto [a, b] = pair;
    const double edge =
        min_of(local_edge(cabinet, cabinet.elements[a], options), local_edge(cabinet, cabinet.elements[b], options));
    const auto merged = mesh_merged_waveguides(merged_pair_setup(cabinet, a, b), edge);
    if (!merged)
        return fail("elements {} and {} merge: {}", a + 1, b + 1, merged.error());
    ElementPiece piece;
    piece.surface.vertices = merged->vertices;
    for (std::size_t t = 0; t < merged->triangles.size(); ++t) {
        const auto [g, surface] = merged->tags[t];
        const std::size_t element = g == 0 ? a : b;
        piece.surface.add_triangle(merged->triangles[t], surface == PieceSurface::Throat
                                                             ? TrianglePart::of_element(element)
                                                             : TrianglePart::wall_of_element(element));
    }
    auto mouth = open_edge_loop(piece.surface.triangles);
    require(mouth.has_value(), "a merged pair open only at its mouth");
    piece.mouth = std::move(*mouth);
    return piece;
}

Result<PlacedElements> place_elements(const Cabinet& cabinet, const MeshOptions& options) {
    Placement placement{cabinet};
    const auto pairs = merged_pairs(cabinet);
    for (std::size_t index = 0; index < cabinet.elements.size(); ++index) {
        // A tweeter is meshed with its coaxial driver, the second of a merged pair with the first.
        if (std::holds_alternative<CoaxialTweeter>(cabinet.elements[index].kind) ||
            std::ranges::any_of(pairs, [&](const auto& pair) { return pair.second == index; }))
            continue;
        const auto pair = std::ranges::find(pairs, index, &std::pair<std::size_t, std::size_t>::first);
        const auto piece = pair != pairs.end() ? place_merged_pair(cabinet, *pair, options)
                                               : mesh_element_alone(cabinet, index, options);
        if (!piece)
            return fail(piece.error());
        placement.join(*piece, cabinet.elements[index].face);
    }
    return std::move(placement.placed);
}

} // namespace korvel::mesh
