#pragma once

#include "base/result.h"
#include "mesh/cabinet/cabinet.h"
#include "mesh/cabinet/mesh_options.h"
#include "mesh/cabinet/validation.h"
#include "mesh/mesh.h"

namespace korvel::mesh {

/// The closed surface of a cabinet with its elements, or one English sentence that says what is wrong with the input.
/// The same input always gives the same mesh.
Result<Mesh> mesh_cabinet(const Cabinet& cabinet, const MeshOptions& options);

} // namespace korvel::mesh
