#pragma once

#include "mesh/surface/rings.h"
#include "mesh/waveguide/waveguide.h"

namespace korvel::mesh {

/// The rings that bound a wall meshed around its entries: at the throat and at the mouth.
struct WallRings {
    Ring throat;
    Ring mouth;
};

/// Meshes the first quarter of a waveguide's wall, from the throat to the mouth, as one flat region of its chart
/// with every entry's outline built in: the triangles inside an entry are `Entry`, the others `Wall`. Needs entries
/// that `validate_entries` accepted.
Result<WallRings> mesh_walls_with_entries(const Waveguide& waveguide, const WaveguideSizes& sizes,
                                          WaveguidePiece& piece);

} // namespace korvel::mesh
