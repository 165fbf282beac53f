#pragma once

#include "base/result.h"
#include "mesh/cabinet/mesh_options.h"
#include "mesh/surface/surface.h"

namespace korvel::mesh {

/// The surfaces of all elements, in the cabinet's frame.
struct PlacedElements {
    Surface<TrianglePart> surface;
    PerSide<std::vector<VertexLoop>> mouths; ///< Where they meet each face, in the order of the elements.
};

/// Meshes the elements of a valid cabinet. Mouths share the vertices whose coordinates are identical.
Result<PlacedElements> place_elements(const Cabinet& cabinet, const MeshOptions& options);

} // namespace korvel::mesh
