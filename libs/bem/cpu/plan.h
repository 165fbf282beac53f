#pragma once

#include "bem/cpu/touching.h"
#include "bem/formulation.h"
#include "bem/symmetry.h"

namespace korvel::bem {

/// What the systems of one mesh share at every frequency. The mesh must outlive it.
struct SystemPlan {
    const Mesh& mesh;
    /// The part's vertices are the rows and the unknowns; its triangles are tested, and carry the sources.
    FoldedMesh fold;
    Coupling coupling;
    QuadratureTables tables;
    /// The triangles that touch each test triangle.
    Grouping touching;
    /// The column of sources that each triangle of the mesh carries.
    std::vector<std::size_t> column_of;
    /// The triangles that do not touch each test triangle but lie so close to it that their pair is split.
    Grouping split;
    std::optional<TouchingSeries> series;
};

/// The plan of a mesh with mirror images, for wavenumbers up to `k_max`; higher ones work too, but slowly.
Result<SystemPlan> plan_folded(const Mesh& mesh, const FoldedMesh& fold, const QuadratureOptions& options,
                               Coupling coupling, double k_max);

/// The plan of a mesh without images.
Result<SystemPlan> plan_plain(const Mesh& mesh, const QuadratureOptions& options, Coupling coupling, double k_max);

} // namespace korvel::bem
