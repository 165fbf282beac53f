#pragma once

#include "mesh/surface/surface.h"
#include "mesh/waveguide/waveguide.h"

namespace korvel::mesh {

/// The plane a mirror image is taken in.
enum class MirrorPlane : std::uint8_t { X = 0, Y = 1, Z = 2 };

/// The surface together with its mirror image. Vertices that lie exactly on the plane are shared by both, which
/// welds the halves; the image of each triangle keeps its tag and faces the same side of the surface.
template <class Tag>
Surface<Tag> mirrored_copy(const Surface<Tag>& piece, MirrorPlane plane) {
    const auto axis = static_cast<std::size_t>(plane);
    Surface<Tag> result = piece;
    std::vector<std::size_t> images;
    for (std::size_t vertex = 0; vertex < piece.vertices.size(); ++vertex) {
        Vec3 point = piece.vertices[vertex];
        double& coordinate = axis == 0 ? point.x : axis == 1 ? point.y : point.z;
        if (coordinate == 0.0) {
            images.push_back(vertex);
            continue;
        }
        coordinate = -coordinate;
        images.push_back(result.add_vertex(point));
    }
    for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
        const auto [p, q, r] = piece.triangles[t];
        result.add_triangle({images[p], images[r], images[q]}, piece.tags[t]);
    }
    return result;
}

/// The whole turn of a piece meshed over the sector of its symmetry.
WaveguidePiece unfold_piece(const WaveguidePiece& piece);

} // namespace korvel::mesh
