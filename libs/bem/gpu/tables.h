#pragma once

#include "bem/gpu/near_field.h"
#include "bem/symmetry.h"

namespace korvel::bem {

/// All that the shaders read of a mesh, whatever the frequency.
struct GpuTables {
    /// The triangles, the regular rules' points and weights, and the paired rules.
    std::vector<float> geo;
    /// The clusters, the near pairs by block of clusters, and the slots that each entry of the system is summed from.
    std::vector<Word> tab;
    std::vector<GpuLeaf> leaves;
    /// The ladder, the counts, and where each region starts.
    Params params{};
};

/// The tables of a mesh, unless it is too large for a dispatch or the building is cancelled.
Result<GpuTables> build_gpu_tables(const Mesh& mesh, const FoldedMesh& fold, const QuadratureOptions& options);

} // namespace korvel::bem
