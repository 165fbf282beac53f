#include "mesh/elements/sector_piece.h"

#include "base/contract.h"

namespace korvel::mesh {

std::optional<TrianglePart> waveguide_part(PieceSurface surface, std::size_t element) {
    switch (surface.kind) {
    case PieceSurface::Kind::Throat: return TrianglePart::of_element(element);
    case PieceSurface::Kind::Mouth: return std::nullopt;
    case PieceSurface::Kind::Wall:
    case PieceSurface::Kind::Cone:
    case PieceSurface::Kind::Surround:
    case PieceSurface::Kind::Entry: break;
    }
    return TrianglePart::wall_of_element(element);
}

std::optional<TrianglePart> coaxial_part(PieceSurface surface, std::size_t driver, std::optional<std::size_t> tweeter) {
    switch (surface.kind) {
    case PieceSurface::Kind::Throat:
        return tweeter ? TrianglePart::of_element(*tweeter) : TrianglePart::wall_of_element(driver);
    case PieceSurface::Kind::Mouth: return std::nullopt;
    case PieceSurface::Kind::Cone:
    case PieceSurface::Kind::Surround: return TrianglePart::of_element(driver);
    case PieceSurface::Kind::Wall:
    case PieceSurface::Kind::Entry: break;
    }
    return TrianglePart::wall_of_element(driver);
}

ElementPiece place_piece(const WaveguidePiece& piece, Vec2 centre, RetagRule rule) {
    ElementPiece placed;
    Surface<TrianglePart>& surface = placed.surface;
    std::vector<std::optional<std::size_t>> renumbered(piece.surface.vertices.size());
    for (std::size_t t = 0; t < piece.surface.triangles.size(); ++t) {
        const auto part = rule(piece.surface.tags[t]);
        if (!part)
            continue;
        Triangle triangle{};
        for (std::size_t corner = 0; corner < 3; ++corner) {
            const std::size_t vertex = piece.surface.triangles[t][corner];
            auto& index = renumbered[vertex];
            if (!index) {
                const Vec3& point = piece.surface.vertices[vertex];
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
