#include "bem/gpu/tables.h"

#include "bem/gpu/clusters.h"

#include <bit>
#include <utility>

namespace korvel::bem {
namespace {

/// A dispatch has a workgroup for each column along one of its dimensions.
constexpr std::size_t most_columns = 65'535;

Word word(std::size_t value) {
    return static_cast<Word>(value);
}

/// Appends a region, and returns where it starts.
template <class Element, class Values>
Word append(std::vector<Element>& array, const Values& values) {
    const std::size_t start = array.size();
    array.insert(array.end(), std::begin(values), std::end(values));
    return word(start);
}

void add_ladder(Params& params, const QuadratureOptions& options) {
    for (std::size_t step = 0; step < options.ladder.size(); ++step) {
        params.bounds[step] = static_cast<float>(options.ladder[step].bound);
        params.rules[step] = word(options.ladder[step].rule);
    }
    params.boost = word(options.boost);
    params.last_rule = word(regular_rule_count - 1);
    params.far = word(options.far);
    params.kh0 = static_cast<float>(options.kh0);
    params.kh1 = static_cast<float>(options.kh1);
}

void add_triangles(GpuTables& tables, const Mesh& mesh) {
    // Only differences of positions matter, and they are most precise around the origin.
    const auto [low, high] = bounds_of(mesh.vertices);
    const Vec3 centre = (low + high) * 0.5;
    for (const TriangleRecord& t : triangle_records(mesh)) {
        const std::array<Vec3, TRIANGLE_STRIDE / 3> record = {t.corners[0] - centre,
                                                              t.corners[1] - centre,
                                                              t.corners[2] - centre,
                                                              t.normal,
                                                              t.curls[0],
                                                              t.curls[1],
                                                              t.curls[2],
                                                              {t.jacobian, t.diameter, 0.0}};
        for (const Vec3& triple : record)
            append(tables.geo, to_floats(triple));
    }
}

void add_regular_rules(GpuTables& tables) {
    std::vector<double> points, weights;
    std::vector<std::size_t> offsets = {0};
    for (const RegularRule& rule : regular_rules()) {
        for (const RulePoint& point : rule) {
            points.insert(points.end(), {point.s, point.t});
            weights.push_back(point.weight);
        }
        offsets.push_back(weights.size());
    }
    tables.params.points = append(tables.geo, points);
    tables.params.weights = append(tables.geo, weights);
    tables.params.offsets = append(tables.tab, offsets);
}

/// A block is a test and a trial cluster that have near pairs. Each of its lanes gets a mask of its near trial
/// positions and the number of its first record, so the shader finds a record without searching.
void add_near_blocks(GpuTables& tables, const ClusterTables& clusters, std::span<const NearPair> pairs) {
    std::vector<Word> index(clusters.test_clusters * clusters.cluster_count(), EMPTY);
    std::vector<Word> masks;
    const auto lane_of = [&](const NearPair& pair) {
        const std::size_t test = clusters.placements[pair.test];
        Word& block = index[test / CLUSTER * clusters.cluster_count() + clusters.placements[pair.trial] / CLUSTER];
        if (block == EMPTY)
            block = word(append(masks, std::array<Word, CLUSTER>{}) / CLUSTER);
        return block * CLUSTER + test % CLUSTER;
    };
    const auto bit_of = [&](const NearPair& pair) { return Word{1} << clusters.placements[pair.trial] % CLUSTER; };
    for (const NearPair& pair : pairs) {
        const std::size_t lane = lane_of(pair);
        masks[lane] |= bit_of(pair);
    }

    std::vector<Word> bases;
    for (Word count = 0; const Word mask : masks)
        bases.push_back(std::exchange(count, count + std::popcount(mask)));
    tables.params.near_index = append(tables.tab, index);
    tables.params.near_masks = append(tables.tab, masks);
    tables.params.near_base = append(tables.tab, bases);

    tables.params.near_pairs = word(tables.tab.size());
    for (const NearPair& pair : pairs) {
        const Word record = bases[lane_of(pair)] + std::popcount(masks[lane_of(pair)] & (bit_of(pair) - 1));
        append(tables.tab, std::array<Word, 4>{pair.first_leaf, pair.end_leaf, record, 0});
    }
}

void add_reduction_lists(GpuTables& tables, const ClusterTables& clusters, const FoldedMesh& fold) {
    const auto add = [&](Word& starts, Word& lists, std::span<const Word> slots, std::size_t count, auto group_of) {
        const Grouping grouping = group_by(slots.size(), count, [&](std::size_t slot) {
            return slots[slot] == EMPTY ? std::nullopt : std::optional(group_of(slots[slot]));
        });
        starts = append(tables.tab, grouping.offsets);
        lists = append(tables.tab, grouping.members);
    };
    const auto part_vertex = [&](std::size_t vertex) { return fold.vertex_map[vertex]; };
    const auto part_triangle = [&](std::size_t triangle) { return triangle % fold.part_triangle_count(); };
    const auto test_rows = std::span(clusters.cl_vertices).first(clusters.test_clusters * CLUSTER);
    Params& p = tables.params;
    add(p.row_start, p.row_slots, test_rows, p.n, part_vertex);
    add(p.col_start, p.col_slots, clusters.cl_vertices, p.n, part_vertex);
    add(p.tri_start, p.tri_slots, clusters.cl_triangles, p.columns, part_triangle);
}

} // namespace

Result<GpuTables> build_gpu_tables(const Mesh& mesh, const FoldedMesh& fold, const QuadratureOptions& options) {
    const std::size_t n = fold.part_vertex_count();
    const std::size_t columns = fold.part_triangle_count();
    if (std::max(n, columns) > most_columns)
        return fail("{} rows and {} columns: too many for the GPU's dispatches", n, columns);
    for (const mesh::Triangle& triangle : std::span(mesh.triangles).first(columns))
        if (std::ranges::max(triangle) >= n)
            return fail("a test triangle has a vertex out of the part");
    Result<NearField> near = build_near_field(mesh, options, columns);
    if (!near)
        return fail(near.error());
    const ClusterTables clusters = build_clusters(mesh, columns);

    GpuTables tables{.leaves = std::move(near->leaves)};
    Params& params = tables.params;
    params.n = word(n);
    params.columns = word(columns);
    params.triangle_count = word(mesh.triangles.size());
    params.cluster_count = word(clusters.cluster_count());
    params.test_clusters = word(clusters.test_clusters);
    params.leaf_count = word(tables.leaves.size());
    params.pair_count = word(near->pairs.size());
    params.records = word(LEAF_VALUES * tables.leaves.size());
    params.out_r = word(n * n);
    add_ladder(params, options);

    add_triangles(tables, mesh);
    add_regular_rules(tables);
    params.paired = append(tables.geo, near->paired_points);
    params.cl_triangles = append(tables.tab, clusters.cl_triangles);
    params.cl_vertices = append(tables.tab, clusters.cl_vertices);
    params.cl_corners = append(tables.tab, clusters.cl_corners);
    params.cl_plans = append(tables.tab, clusters.cl_plans);
    add_near_blocks(tables, clusters, near->pairs);
    add_reduction_lists(tables, clusters, fold);
    return tables;
}

} // namespace korvel::bem
