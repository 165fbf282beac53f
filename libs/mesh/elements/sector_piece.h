#pragma once

#include "mesh/elements/element_piece.h"
#include "mesh/waveguide/waveguide.h"

namespace korvel::mesh {

/// A whole waveguide piece set into its face with its mouth in the face's plane, its centre at `centre`: the
/// throat radiates as the element, the wall does not, and the disc over the mouth is left out, which opens the
/// mouth onto the face.
ElementPiece place_piece(const WaveguidePiece& piece, Vec2 centre, std::size_t element);

} // namespace korvel::mesh
