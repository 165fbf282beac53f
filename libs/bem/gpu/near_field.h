#pragma once

#include "base/result.h"
#include "bem/gpu/layout.h"
#include "bem/quadrature.h"

namespace korvel::bem {

/// A test and a trial triangle that touch or lie close, and the indices of their leaves.
struct NearPair {
    Word first_leaf, end_leaf, test, trial;
};

/// The pairs that single precision cannot integrate from the mesh's own coordinates; it serves every frequency.
struct NearField {
    /// By test triangle, then by trial triangle.
    std::vector<NearPair> pairs;
    /// Those of one kind and length together, so that the lanes of a workgroup run equal loops.
    std::vector<GpuLeaf> leaves;
    /// The five paired rules: for each point its test s and t, its trial s and t, and its weight.
    std::vector<float> paired_points;
};

/// The near field of the first `test_count` triangles against all.
Result<NearField> build_near_field(const Mesh& mesh, QuadratureOptions options, std::size_t test_count);

/// A point in single precision.
inline Float3 to_floats(const Vec3& point) {
    return {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
}

} // namespace korvel::bem
