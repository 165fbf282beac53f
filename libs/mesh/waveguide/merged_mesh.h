#pragma once

#include "mesh/surface/surface.h"
#include "mesh/waveguide/merged_pair.h"

namespace korvel::mesh {

/// Which waveguide of a pair (0 or 1) a triangle belongs to, and which of its surfaces.
struct MergedSurface {
    std::size_t waveguide = 0;
    PieceSurface surface = PieceSurface::Wall;
    bool operator==(const MergedSurface&) const = default;
};

/// Two waveguides meshed as one opening in the face's frame: the mouth plane is z = 0, and nothing lies above it.
using MergedPiece = Surface<MergedSurface>;

/// Each waveguide keeps its own wall from the throat while it is steep and clear of the other mouth; above that one
/// cover, parted by the crest, spans both up to the merged outline.
Result<MergedPiece> mesh_merged_waveguides(const MergedPair& pair, double edge);

} // namespace korvel::mesh
