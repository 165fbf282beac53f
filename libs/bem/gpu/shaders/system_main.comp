#version 450
#extension GL_GOOGLE_include_directive : require
#include "pairs.glsl"

// One workgroup takes a test cluster against a trial cluster. For each trial triangle in turn, every lane integrates its
// own test triangle and stages the result; then, as the owner of one of the test cluster's vertices, it gathers what
// lands on that vertex. So every value has one writer, and no atomic addition is needed.
layout(local_size_x = 32) in;

const uint ACC = 33; // One more than is used, which spreads the lanes over the banks of shared memory.
shared vec2 acc[CLUSTER * ACC];
shared vec2 stage[CLUSTER * STAGE];

// What a pair adds to A, -K - alpha W, and to R, alpha K' - S.
struct Staged {
    Block c;
    Triple r;
};

Triple right_side(Triple adjoint, Triple single, float scale) {
    return plus(times(alpha() * scale, adjoint), times(vec2(-scale, 0.0), single));
}

Staged staged_of(Integrals integrals, Triangle x, Triangle y) {
    float scale = x.jacobian * y.jacobian;
    Block c = plus(integrals.d, times(alpha(), hypersingular(integrals.g, x, y)));
    return Staged(times(vec2(-scale, 0.0), c), right_side(integrals.dx, trial_sums(integrals.g), scale));
}

// The three-point rule, which most pairs take, in closed form. Its weights are all 1/6, and column i of this symmetric
// matrix holds the hat functions at its point i.
const mat3 THREE_HATS = mat3(4.0, 1.0, 1.0, 1.0, 4.0, 1.0, 1.0, 1.0, 4.0) / 6.0;

Staged three_point(Triangle x, Triangle y) {
    mat3 on_x = x.corners * THREE_HATS, on_y = y.corners * THREE_HATS;
    vec2 beta = alpha() * (P.k * P.k * dot(x.normal, y.normal));
    Block k = NO_BLOCK;
    Triple g = NO_TRIPLE, dx = NO_TRIPLE;
    for (uint i = 0; i < 3; ++i) {
        for (uint j = 0; j < 3; ++j) {
            Kernel kernel = green(on_x[i] - on_y[j], x.normal, y.normal);
            vec2 combined = kernel.dny - cmul(beta, kernel.g);
            k.re[i][j] = combined.x, k.im[i][j] = combined.y;
            g.re[i] += kernel.g.x, g.im[i] += kernel.g.y;
            dx.re[i] += kernel.dnx.x, dx.im[i] += kernel.dnx.y;
        }
    }
    float scale = x.jacobian * y.jacobian / 36.0;
    Block c = plus(Block(THREE_HATS * k.re * THREE_HATS, THREE_HATS * k.im * THREE_HATS),
                   times(cmul(alpha(), total(g)), curl_products(x, y)));
    Triple r = right_side(dx, g, scale);
    return Staged(times(vec2(-scale, 0.0), c), Triple(THREE_HATS * r.re, THREE_HATS * r.im));
}

uint ladder_level(float ratio, float kh) {
    uint base = P.far;
    for (int step = 3; step >= 0; --step)
        base = ratio < P.bounds[step] ? P.rules[step] : base;
    return ladder_up(base, kh);
}

Staged far_pair(Triangle x, Triangle y) {
    float h = max(x.diameter, y.diameter);
    uint rule = ladder_level(length((x.corners - y.corners) * vec3(1.0 / 3.0)) / h, P.k * h);
    if (tab[P.offsets + rule + 1] - tab[P.offsets + rule] == 3)
        return three_point(x, y);
    return staged_of(regular_integrals(Patch(x.corners, mat3(1.0), x.normal), Patch(y.corners, mat3(1.0), y.normal), rule), x, y);
}

void stage_pair(uint lane, Staged pair) {
    for (uint a = 0; a < 3; ++a) {
        stage[lane * STAGE + 9 + a] = entry(pair.r, a);
        for (uint b = 0; b < 3; ++b)
            stage[lane * STAGE + 3 * a + b] = entry(pair.c, a, b);
    }
}

void stage_record(uint lane, uint record) {
    for (uint e = 0; e < STAGE; ++e)
        stage[lane * STAGE + e] = near[P.records + record * STAGE + e];
}

// What was staged for the corners on one vertex: for A's three trial corners, and then for R.
mat4x2 gather_corners(uvec4 plan) {
    mat4x2 sums = mat4x2(0.0);
    for (uint e = 0; e < 16; ++e) {
        uint corner = bitfieldExtract(plan[e / 4], int(8 * (e % 4)), 8);
        if (corner == 0xFF)
            break;
        uint at = (corner >> 2) * STAGE, a = corner & 3;
        sums += mat4x2(stage[at + 3 * a], stage[at + 3 * a + 1], stage[at + 3 * a + 2], stage[at + 9 + a]);
    }
    return sums;
}

void main() {
    uint lane = gl_LocalInvocationIndex, in_chunk = gl_WorkGroupID.x;
    uint trial_cluster = P.chunk_start + in_chunk;
    uint me = gl_WorkGroupID.y * CLUSTER + lane;

    uint tx = tab[P.cl_triangles + me];
    Triangle x = triangle_at(tx == EMPTY ? 0 : tx);
    bool owns_row = tab[P.cl_vertices + me] != EMPTY;
    uint plan_at = P.cl_plans + 4 * me;
    uvec4 plan = uvec4(tab[plan_at], tab[plan_at + 1], tab[plan_at + 2], tab[plan_at + 3]);

    uint block = tab[P.near_index + gl_WorkGroupID.y * P.cluster_count + trial_cluster];
    uint near_mask = 0, next_record = 0;
    if (block != EMPTY) {
        near_mask = tab[P.near_masks + block * CLUSTER + lane];
        next_record = tab[P.near_base + block * CLUSTER + lane];
    }

    for (uint row = 0; row < CLUSTER; ++row)
        acc[lane * ACC + row] = vec2(0.0);
    mat4x2 driven = mat4x2(0.0);

    // Every lane runs all positions, filled or not, so that all of them reach the barriers.
    for (uint j = 0; j < CLUSTER; ++j) {
        uint ty = tab[P.cl_triangles + trial_cluster * CLUSTER + j];
        if ((near_mask >> j & 1) != 0)
            stage_record(lane, next_record++);
        else if (tx != EMPTY && ty != EMPTY)
            stage_pair(lane, far_pair(x, triangle_at(ty)));
        barrier();

        if (ty != EMPTY && owns_row) {
            mat4x2 sums = gather_corners(plan);
            uint rows = tab[P.cl_corners + trial_cluster * CLUSTER + j];
            for (int b = 0; b < 3; ++b)
                acc[lane * ACC + bitfieldExtract(rows, 8 * b, 8)] += sums[b];
            if (P.sources == 0)
                expanded[P.exp_r + (in_chunk * CLUSTER + j) * test_slots() + me] = sums[3];
            for (uint source = 0; source < P.sources; ++source)
                driven[source] += cmul(sums[3], src[ty + source * P.triangle_count]);
        }
        barrier();
    }

    if (!owns_row)
        return;
    for (uint row = 0; row < CLUSTER; ++row)
        expanded[(in_chunk * CLUSTER + row) * test_slots() + me] = acc[lane * ACC + row];
    for (uint source = 0; source < P.sources; ++source)
        expanded[P.exp_r + (source * P.chunk_count + in_chunk) * test_slots() + me] = driven[source];
}
