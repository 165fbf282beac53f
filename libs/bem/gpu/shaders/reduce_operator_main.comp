#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One invocation adds the current chunk to one entry of R, whose column is a triangle with its images.
layout(local_size_x = 64) in;

void main() {
    uint row = gl_GlobalInvocationID.x, triangle = gl_GlobalInvocationID.y;
    if (row < P.n)
        system[P.out_r + triangle * P.n + row] += gather_slots(P.exp_r, row, triangle, P.tri_start, P.tri_slots);
}
