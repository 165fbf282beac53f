#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One invocation adds the current chunk to one entry of R q.
layout(local_size_x = 64) in;

void main() {
    uint row = gl_GlobalInvocationID.x, source = gl_GlobalInvocationID.y;
    if (row >= P.n)
        return;
    vec2 sum = vec2(0.0);
    for (uint j = tab[P.row_start + row]; j < tab[P.row_start + row + 1]; ++j)
        for (uint in_chunk = 0; in_chunk < P.chunk_count; ++in_chunk)
            sum += expanded[P.exp_r + (source * P.chunk_count + in_chunk) * test_slots() + tab[P.row_slots + j]];
    system[P.out_r + source * P.n + row] += sum;
}
