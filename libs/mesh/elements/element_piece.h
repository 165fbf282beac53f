#pragma once

#include "base/result.h"
#include "mesh/cabinet/mesh_options.h"
#include "mesh/surface/surface.h"

namespace korvel::mesh {

/// The surface of an element in the frame of its face.
struct ElementPiece {
    Surface<TrianglePart> surface;
    VertexLoop mouth; ///< Its boundary, where it meets the face.
};

/// Meshes an element of a valid cabinet that has a surface of its own.
Result<ElementPiece> mesh_element_alone(const Cabinet& cabinet, std::size_t index, const MeshOptions& options);

} // namespace korvel::mesh
