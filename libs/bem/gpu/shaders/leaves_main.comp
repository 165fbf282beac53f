#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One invocation integrates one leaf of the near field.
layout(local_size_x = 64) in;

const uint REGULAR = 0, COPLANAR = 2;
const uint CHUNK = 64; // No sum in single precision runs over more points than this.

vec3 vector(float v[3]) { return vec3(v[0], v[1], v[2]); }
mat3 matrix(float m[9]) { return mat3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]); }

Integrals paired_integrals(Patch x, Patch y, uint first, uint end) {
    Integrals sum = NO_INTEGRALS;
    for (uint point = first; point < end; ++point) {
        uint at = P.paired + 5 * point;
        vec3 at_x = hats_at(at), at_y = hats_at(at + 2);
        Kernel kernel = green(x.corners * at_x - y.corners * at_y, x.normal, y.normal);
        vec3 test_hats = x.bary * at_x * geo[at + 4];
        mat3 both = outerProduct(y.bary * at_y, test_hats);
        sum = add_integrals(sum, Integrals(times(kernel.g, both), times(kernel.dny, both), times(kernel.dnx, test_hats)));
    }
    return sum;
}

void store_leaf(uint index, Integrals integrals, float scale, Triangle x, Triangle y) {
    Triple single = trial_sums(integrals.g);
    Block w = hypersingular(integrals.g, x, y);
    uint at = index * LEAF_VALUES;
    for (uint a = 0; a < 3; ++a) {
        near[at + a] = entry(single, a) * scale;
        near[at + 3 + a] = entry(integrals.dx, a) * scale;
        for (uint b = 0; b < 3; ++b) {
            near[at + 6 + 3 * a + b] = entry(integrals.d, a, b) * scale;
            near[at + 15 + 3 * a + b] = entry(w, a, b) * scale;
        }
    }
}

void main() {
    if (folded_id() >= P.leaf_count)
        return;
    GpuLeaf leaf = leaves[folded_id()];
    Triangle test = triangle_at(leaf.tx), trial = triangle_at(leaf.ty);

    // The origin is the trial patch's first corner, so small distances keep their precision.
    vec3 d0 = vector(leaf.d0);
    Patch x = Patch(mat3(d0, d0 + vector(leaf.ex1), d0 + vector(leaf.ex2)), matrix(leaf.bx), test.normal);
    Patch y = Patch(mat3(vec3(0.0), vector(leaf.ey1), vector(leaf.ey2)), matrix(leaf.by), trial.normal);

    Integrals sum = leaf.kind == REGULAR ? regular_integrals(x, y, ladder_up(leaf.level, P.k * leaf.h)) : NO_INTEGRALS;
    for (uint first = leaf.first, end = first + leaf.count; first < end; first += CHUNK)
        sum = add_integrals(sum, paired_integrals(x, y, first, min(first + CHUNK, end)));
    if (leaf.kind == COPLANAR)
        sum = Integrals(sum.g, NO_BLOCK, NO_TRIPLE);
    store_leaf(leaf.index, sum, leaf.scale, test, trial);
}
