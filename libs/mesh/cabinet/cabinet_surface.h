#pragma once

#include "base/result.h"
#include "mesh/cabinet/mesh_options.h"
#include "mesh/surface/surface.h"

namespace korvel::mesh {

/// Adds the walls, edge bands, top and bottom of a valid cabinet to the surface of its elements, whose `mouths` become
/// holes in the walls. Each edge between two regions is subdivided once and used by both, which closes the surface.
Status triangulate_cabinet(const Cabinet& cabinet, const MeshOptions& options,
                           const PerSide<std::vector<VertexLoop>>& mouths, Surface<TriangleRegion>& surface);

} // namespace korvel::mesh
