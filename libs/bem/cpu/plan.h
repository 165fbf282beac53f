#pragma once

#include "bem/cpu/touching.h"
#include "bem/formulation.h"
#include "bem/symmetry.h"

#include <memory>
#include <mutex>

namespace korvel::bem {

/// The storage of the assembly's test rows, kept from one frequency to the next: mapped in pages of its own, it would
/// otherwise be faulted in afresh for every system.
struct RowStorage {
    std::mutex mutex;
    std::vector<std::array<Complex<double>, 3>, MappedAllocator<std::array<Complex<double>, 3>>> entries;
    std::vector<Complex<double>, MappedAllocator<Complex<double>>> values;
};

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
    /// For each test triangle, the runs of A's rows that its pairs with later test triangles reach in its lists by row,
    /// each as its first row and the row after its last: the rows outside them take nothing from it, and stay zero.
    Grouping later_rows;
    std::shared_ptr<RowStorage> row_storage = std::make_shared<RowStorage>();
};

/// The plan of a mesh with mirror images, for wavenumbers up to `k_max`; higher ones work too, but slowly.
Result<SystemPlan> plan_folded(const Mesh& mesh, const FoldedMesh& fold, const QuadratureOptions& options,
                               Coupling coupling, double k_max);

/// The plan of a mesh without images.
Result<SystemPlan> plan_plain(const Mesh& mesh, const QuadratureOptions& options, Coupling coupling, double k_max);

} // namespace korvel::bem
