#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The records that the host fills and the shaders read: keep them in step with shaders/pairs.glsl.

namespace korvel::bem {

using Word = std::uint32_t;
using Float3 = std::array<float, 3>;

/// An unused slot of a cluster, or a pair of clusters without near pairs.
inline constexpr Word EMPTY = 0xFFFFFFFF;
/// The most triangles, and the most vertices, of a cluster: one for each lane of a workgroup.
inline constexpr std::size_t CLUSTER = 32;
inline constexpr std::size_t TRIANGLE_STRIDE = 24;
/// The complex values of a leaf's result, and of a near pair's record.
inline constexpr std::size_t LEAF_VALUES = 24;
inline constexpr std::size_t STAGE = 12;
/// Up to this many sources are applied on the GPU; for more, R itself comes back.
inline constexpr std::size_t MOST_APPLIED_SOURCES = 4;

/// The shaders, in the order of their pipelines.
enum class Kernel { Leaves, NearPairs, System, ReduceMatrix, ReduceOperator, ReduceValues };
inline constexpr std::array kernel_names = {"leaves_main",        "near_pairs_main",      "system_main",
                                            "reduce_matrix_main", "reduce_operator_main", "reduce_values_main"};

/// The buffers, in the order of their bindings.
namespace binding {
enum : std::size_t { parameters, geometry, tables, leaves, sources, near_field, expanded, out, count };
}

/// The parameters of one dispatch.
struct Params {
    // The ladder.
    std::array<float, 4> bounds;
    std::array<Word, 4> rules;
    Word boost, last_rule, far;
    /// How many sources are applied; 0 makes R itself.
    Word sources;
    float kh0, kh1, k, alpha_re, alpha_im;
    // Counts.
    Word n, columns, triangle_count, cluster_count, test_clusters, chunk_start, chunk_count, leaf_count, pair_count;
    // Where regions start in the geometry.
    Word points, weights, paired;
    // Where regions start in the tables.
    Word offsets, cl_triangles, cl_vertices, cl_corners, cl_plans, near_index, near_masks, near_base, near_pairs;
    Word row_start, row_slots, col_start, col_slots, tri_start, tri_slots;
    // Where the second part starts in the near field, in the expanded blocks and in the system.
    Word records, exp_r, out_r;
    Word pad;
};
static_assert(sizeof(Params) == 192 && offsetof(Params, k) == 56 && offsetof(Params, points) == 104 &&
              offsetof(Params, records) == 176);

/// A piece of a near pair's integral. Positions are differences that were taken in double precision.
struct GpuLeaf {
    enum Kind : Word { Regular, Touching, Coplanar };

    /// The test and the trial triangle.
    Word tx, ty;
    /// Its points among those of the paired rules; none for a regular leaf.
    Word first, count;
    Kind kind;
    /// Where its result goes.
    Word index;
    /// A regular leaf's rule before the steps for k h and the boost, and that h.
    Word level;
    float h;
    /// The patches' corners in their triangles.
    std::array<Float3, 3> bx, by;
    /// From the trial patch's first corner to the test patch's, and from each of these to its other two.
    Float3 d0, ex1, ex2, ey1, ey2;
    /// The product of the Jacobians.
    float scale;
};
static_assert(sizeof(GpuLeaf) == 42 * sizeof(Word) && offsetof(GpuLeaf, d0) == 26 * sizeof(Word));

} // namespace korvel::bem
