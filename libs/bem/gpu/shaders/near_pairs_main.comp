#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One invocation sums the leaves of one near pair into what that pair adds to A and to R.
layout(local_size_x = 64) in;

vec2 sum_of_leaves(uint pair, uint value) {
    vec2 sum = vec2(0.0);
    for (uint leaf = tab[pair]; leaf < tab[pair + 1]; ++leaf)
        sum += near[leaf * LEAF_VALUES + value];
    return sum;
}

void main() {
    if (folded_id() >= P.pair_count)
        return;
    uint pair = P.near_pairs + 4 * folded_id();
    uint record = P.records + tab[pair + 2] * STAGE;
    for (uint e = 0; e < 9; ++e)
        near[record + e] = -(sum_of_leaves(pair, 6 + e) + cmul(alpha(), sum_of_leaves(pair, 15 + e)));
    for (uint a = 0; a < 3; ++a)
        near[record + 9 + a] = cmul(alpha(), sum_of_leaves(pair, 3 + a)) - sum_of_leaves(pair, a);
}
