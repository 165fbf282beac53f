#include "mesh/elements/sector_piece.h"

#include "base/contract.h"

#include <optional>

namespace korvel::mesh {
namespace {

std::optional<TrianglePart> part_on_cabinet(PieceSurface surface, std::size_t element) {
    switch (surface) {
    case PieceSurface::Throat:
        return TrianglePart::of_element(element);
    case PieceSurface::Wall:
        return TrianglePart::wall_of_element(element);
    case PieceSurface::Mouth:
        break;
    }
    return std::nullopt;
}

} // namespace

ElementPiece place_piece(const WaveguidePiece& piece, Vec2 centre, std::size_t element) {
    ElementPiece placed;
    Surface<TrianglePart>& surface = placed.surface;
    std::vector<std::optional<std::size_t>> renumbered(piece.surface.vertices.size());
    for (std::size_t t = 0; t < piece.surface.triangles.size(); ++t) {
        const auto part = part_on_cabinet(piece.surface.tags[t], element);
        if (!part)
            continue;
        Triangle triangle{};
        for (std::size_t corner = 0; corner < 3; ++corner) {
            auto& index = renumbered[piece.surface.triangles[t][corner]];
            if (!index) {
                const Vec3& point = piece.surface.vertices[piece.surface.triangles[t][corner]];
                index = surface.add_vertex({point.x + centre.x, point.y + centre.y, point.z - piece.depth});
            }
            triangle[corner] = *index;
        }
        surface.add_triangle(triangle, *part);
    }
    auto mouth = open_edge_loop(surface.triangles);
    require(mouth.has_value(), "a piece open only at its mouth");
    placed.mouth = std::move(*mouth);
    return placed;
}

} // namespace korvel::mesh
