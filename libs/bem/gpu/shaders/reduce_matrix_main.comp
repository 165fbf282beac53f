#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One invocation adds the current chunk to one entry of A, from all the slots of its two vertices and their images.
layout(local_size_x = 64) in;

void main() {
    uvec2 at = gl_GlobalInvocationID.xy;
    if (at.x < P.n)
        system[at.y * P.n + at.x] += gather_slots(0, at.x, at.y, P.col_start, P.col_slots);
}
