#pragma once

#include "mesh/elements/element_piece.h"
#include "mesh/waveguide/waveguide.h"

#include "base/function_ref.h"

#include <optional>

namespace korvel::mesh {

/// What a surface of a piece becomes on the cabinet; nothing leaves its triangles out.
using RetagRule = FunctionRef<std::optional<TrianglePart>(PieceSurface)>;

/// A waveguide's throat radiates as the element, its wall does not, and the disc over its mouth is left out, which
/// opens the mouth onto the face.
std::optional<TrianglePart> waveguide_part(PieceSurface surface, std::size_t element);

/// A coaxial driver's cone and surround radiate as the driver, its tweeter as the tweeter's element when there is
/// one, and the rest not.
std::optional<TrianglePart> coaxial_part(PieceSurface surface, std::size_t driver, std::optional<std::size_t> tweeter);

/// A whole piece set into its face with its mouth in the face's plane and its axis through `centre`.
ElementPiece place_piece(const WaveguidePiece& piece, Vec2 centre, RetagRule rule);

} // namespace korvel::mesh
