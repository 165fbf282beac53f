// What the six compute shaders share: the bindings, whose layouts are those of ../layout.h, and the integrals of a pair
// of triangles in single precision. A complex number is a vec2.

const uint TRIANGLE_STRIDE = 24;
const uint CLUSTER = 32;
const uint EMPTY = 0xFFFFFFFFu;
const uint LEAF_VALUES = 24; // S (3), K' (3), K (9) and W (9)
const uint STAGE = 12;       // what a pair adds to A (9) and to R (3)
const float INV_4PI = 0.0795774715459476679;

layout(binding = 0, std140) uniform Params {
    vec4 bounds;
    uvec4 rules;
    uint boost, last_rule, far, sources;
    float kh0, kh1, k, alpha_re, alpha_im;
    uint n, columns, triangle_count, cluster_count, test_clusters, chunk_start, chunk_count, leaf_count, pair_count;
    uint points, weights, paired;
    uint offsets, cl_triangles, cl_vertices, cl_corners, cl_plans, near_index, near_masks, near_base, near_pairs;
    uint row_start, row_slots, col_start, col_slots, tri_start, tri_slots;
    uint records, exp_r, out_r;
} P;

struct GpuLeaf {
    uint tx, ty, first, count, kind, index, level;
    float h, bx[9], by[9], d0[3], ex1[3], ex2[3], ey1[3], ey2[3], scale;
};

layout(binding = 1, std430) readonly buffer Geometry { float geo[]; };
layout(binding = 2, std430) readonly buffer Tables { uint tab[]; };
layout(binding = 3, std430) readonly buffer Leaves { GpuLeaf leaves[]; };
layout(binding = 4, std430) readonly buffer Sources { vec2 src[]; };
layout(binding = 5, std430) buffer NearField { vec2 near[]; };
layout(binding = 6, std430) buffer Expanded { vec2 expanded[]; };
layout(binding = 7, std430) buffer System { vec2 system[]; };

// A long line of invocations is folded into rows of workgroups.
uint folded_id() {
    return gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 64;
}

uint test_slots() {
    return P.test_clusters * CLUSTER;
}

vec2 cmul(vec2 a, vec2 b) {
    return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

vec2 alpha() {
    return vec2(P.alpha_re, P.alpha_im);
}

// The sine and cosine of x >= 0; the built-in ones promise only 11 bits. Cody and Waite's reduction by pi/2, then the
// polynomials of Cephes.
vec2 sin_cos(float x) {
    float q = floor(x * 0.63661977236758134 + 0.5);
    precise float y = ((x - q * 1.5703125) - q * 4.837512969970703125e-4) - q * 7.5497899548918821e-8;
    float z = y * y;
    float s = y + y * z * (-1.6666654611e-1 + z * (8.3321608736e-3 + z * -1.9515295891e-4));
    float c = 1.0 - 0.5 * z + z * z * (4.166664568298827e-2 + z * (-1.388731625493765e-3 + z * 2.443315711809948e-5));
    uint quadrant = uint(q);
    vec2 turned = (quadrant & 1) == 0 ? vec2(s, c) : vec2(c, -s);
    return (quadrant & 2) == 0 ? turned : -turned;
}

struct Triangle {
    mat3 corners;
    vec3 normal;
    mat3 curls;
    float jacobian, diameter;
};

vec3 vec_of(uint triangle, uint index) {
    uint at = triangle * TRIANGLE_STRIDE + 3 * index;
    return vec3(geo[at], geo[at + 1], geo[at + 2]);
}

Triangle triangle_at(uint t) {
    return Triangle(mat3(vec_of(t, 0), vec_of(t, 1), vec_of(t, 2)), vec_of(t, 3),
                    mat3(vec_of(t, 4), vec_of(t, 5), vec_of(t, 6)), vec_of(t, 7).x, vec_of(t, 7).y);
}

// G and its derivatives along the trial and the test normal.
struct Kernel {
    vec2 g, dny, dnx;
};

Kernel green(vec3 d, vec3 nx, vec3 ny) {
    float r2 = dot(d, d);
    float r = sqrt(r2);
    vec2 sc = sin_cos(P.k * r);
    vec2 g = vec2(sc.y, -sc.x) * (INV_4PI / r);
    vec2 f = cmul(g, vec2(1.0, P.k * r)) / r2;
    return Kernel(g, f * dot(d, ny), -f * dot(d, nx));
}

uint ladder_up(uint base, float kh) {
    return min(base + uint(kh > P.kh0) + uint(kh > P.kh1) + P.boost, P.last_rule);
}

// The barycentric coordinates of the reference point stored at this place.
vec3 hats_at(uint at) {
    return vec3(1.0 - geo[at], geo[at] - geo[at + 1], geo[at + 1]);
}

// Three complex values, one for each corner.
struct Triple {
    vec3 re, im;
};

// Nine complex values, by test corner and then by trial corner.
struct Block {
    mat3 re, im;
};

const Triple NO_TRIPLE = Triple(vec3(0.0), vec3(0.0));
const Block NO_BLOCK = Block(mat3(0.0), mat3(0.0));

vec2 entry(Triple t, uint a) { return vec2(t.re[a], t.im[a]); }
vec2 entry(Block m, uint a, uint b) { return vec2(m.re[a][b], m.im[a][b]); }
Triple times(vec2 z, vec3 v) { return Triple(z.x * v, z.y * v); }
Triple times(vec2 z, Triple t) { return Triple(z.x * t.re - z.y * t.im, z.x * t.im + z.y * t.re); }
Block times(vec2 z, mat3 m) { return Block(z.x * m, z.y * m); }
Block times(vec2 z, Block m) { return Block(z.x * m.re - z.y * m.im, z.x * m.im + z.y * m.re); }
Triple plus(Triple a, Triple b) { return Triple(a.re + b.re, a.im + b.im); }
Block plus(Block a, Block b) { return Block(a.re + b.re, a.im + b.im); }
Block spread(vec3 test, Triple trial) { return Block(outerProduct(trial.re, test), outerProduct(trial.im, test)); }
Triple trial_sums(Block m) { return Triple(vec3(1.0) * m.re, vec3(1.0) * m.im); }
vec2 total(Triple t) { return vec2(dot(t.re, vec3(1.0)), dot(t.im, vec3(1.0))); }

// Of the hat functions with G, with its derivative along the trial normal, and with that along the test normal.
struct Integrals {
    Block g, d;
    Triple dx;
};

const Integrals NO_INTEGRALS = Integrals(NO_BLOCK, NO_BLOCK, NO_TRIPLE);

Integrals add_integrals(Integrals a, Integrals b) {
    return Integrals(plus(a.g, b.g), plus(a.d, b.d), plus(a.dx, b.dx));
}

// A triangle or a part of one: its corners, and the triangle's hat functions at them.
struct Patch {
    mat3 corners, bary;
    vec3 normal;
};

// The tensor product of a regular rule with itself.
Integrals regular_integrals(Patch x, Patch y, uint rule) {
    uint first = tab[P.offsets + rule], end = tab[P.offsets + rule + 1];
    Integrals sum = NO_INTEGRALS;
    for (uint i = first; i < end; ++i) {
        vec3 at_x = hats_at(P.points + 2 * i);
        vec3 point = x.corners * at_x;
        Triple g = NO_TRIPLE, d = NO_TRIPLE;
        vec2 dx = vec2(0.0);
        for (uint j = first; j < end; ++j) {
            vec3 at_y = hats_at(P.points + 2 * j);
            float weight = geo[P.weights + j];
            vec3 trial_hats = y.bary * at_y * weight;
            Kernel kernel = green(point - y.corners * at_y, x.normal, y.normal);
            g = plus(g, times(kernel.g, trial_hats));
            d = plus(d, times(kernel.dny, trial_hats));
            dx += kernel.dnx * weight;
        }
        vec3 test_hats = x.bary * at_x * geo[P.weights + i];
        sum = add_integrals(sum, Integrals(spread(test_hats, g), spread(test_hats, d), times(dx, test_hats)));
    }
    return sum;
}

mat3 curl_products(Triangle x, Triangle y) {
    return transpose(y.curls) * x.curls;
}

// W, in its form integrated by parts.
Block hypersingular(Block g, Triangle x, Triangle y) {
    float facing = P.k * P.k * dot(x.normal, y.normal);
    return plus(times(total(trial_sums(g)), curl_products(x, y)), times(vec2(-facing, 0.0), g));
}

// The sum of the expanded blocks, which begin at `base`, over the test slots of a row and over those of the listed
// trial slots that are in the current chunk.
vec2 gather_slots(uint base, uint row, uint column, uint starts, uint lists) {
    vec2 sum = vec2(0.0);
    for (uint i = tab[starts + column]; i < tab[starts + column + 1]; ++i) {
        uint trial = tab[lists + i] - P.chunk_start * CLUSTER; // Earlier chunks wrap around.
        if (trial < P.chunk_count * CLUSTER)
            for (uint j = tab[P.row_start + row]; j < tab[P.row_start + row + 1]; ++j)
                sum += expanded[base + trial * test_slots() + tab[P.row_slots + j]];
    }
    return sum;
}
