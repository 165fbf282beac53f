#pragma once

#include "base/result.h"
#include "mesh/cabinet/mesh_options.h"
#include "mesh/elements/element_piece.h"
#include "mesh/surface/surface.h"

namespace korvel::mesh {

/// The surfaces of all elements, in the cabinet's frame.
struct PlacedElements {
    Surface<TrianglePart> surface;
    PerSide<std::vector<VertexLoop>> mouths; ///< Where they meet each face, in the order of the elements.
};

/// Meshes two waveguides whose mouths overlap as one opening, in the frame of their face.
Result<ElementPiece> place_merged_pair(const Cabinet& cabinet, std::pair<std::size_t, std::size_t> pair,
                                       const MeshOptions& options);

/// Meshes the elements of a valid cabinet. Mouths share the vertices whose coordinates are identical.
Result<PlacedElements> place_elements(const Cabinet& cabinet, const MeshOptions& options);

} // namespace korvel::mesh
