#include "bem/gpu/near_field.h"

#include "base/numeric.h"
#include "bem/solver_pool.h"

#include <cfloat>
#include <map>

namespace korvel::bem {
namespace {

/// Pairs below this ratio are near. Triangles that touch never exceed 4/3.
constexpr double near_ratio = 1.5015;
/// Longer rules are cut into several leaves, so that no invocation runs for long.
constexpr std::size_t most_leaf_points = 2048;
constexpr std::size_t floats_per_point = 5;

/// The triangles by the cell of their centroid; a near partner lies in the same cell or in one that touches it.
class Grid {
public:
    explicit Grid(std::span<const TriangleRecord> triangles) : triangles_(triangles) {
        for (const TriangleRecord& triangle : triangles)
            cell_size_ = std::fmax(cell_size_, near_ratio * triangle.diameter);
        for (std::size_t index = 0; index < triangles.size(); ++index)
            cells_[cell_of(index)].push_back(index);
    }

    std::vector<std::size_t> near_candidates(std::size_t x) const {
        const auto [i, j, k] = cell_of(x);
        std::vector<std::size_t> partners;
        for (int around = 0; around < 27; ++around)
            if (const auto cell = cells_.find({i + around / 9 - 1, j + around / 3 % 3 - 1, k + around % 3 - 1});
                cell != cells_.end())
                std::ranges::copy_if(cell->second, std::back_inserter(partners),
                                     [&](std::size_t y) { return is_near(x, y); });
        std::ranges::sort(partners);
        return partners;
    }

private:
    using Cell = std::array<std::int64_t, 3>;

    Cell cell_of(std::size_t triangle) const {
        const auto along = [&](double position) {
            return saturate_cast<std::int32_t>(std::floor(position / cell_size_));
        };
        const Vec3& centre = triangles_[triangle].centroid;
        return {along(centre.x), along(centre.y), along(centre.z)};
    }

    bool is_near(std::size_t x, std::size_t y) const {
        const TriangleRecord &test = triangles_[x], &trial = triangles_[y];
        return length(test.centroid - trial.centroid) < near_ratio * std::fmax(test.diameter, trial.diameter) ||
               classify_touch(x, y, test.vertices, trial.vertices).kind != TouchKind::Apart;
    }

    std::span<const TriangleRecord> triangles_;
    double cell_size_ = DBL_MIN;
    std::map<Cell, std::vector<std::size_t>> cells_;
};

GpuLeaf leaf_between(std::size_t x, std::size_t y, const Patch& test, const Patch& trial) {
    const auto rows = [](const Patch& patch) {
        return std::array{to_floats(patch.bary[0]), to_floats(patch.bary[1]), to_floats(patch.bary[2])};
    };
    return {.tx = static_cast<Word>(x),
            .ty = static_cast<Word>(y),
            .bx = rows(test),
            .by = rows(trial),
            .d0 = to_floats(test.corners[0] - trial.corners[0]),
            .ex1 = to_floats(test.corners[1] - test.corners[0]),
            .ex2 = to_floats(test.corners[2] - test.corners[0]),
            .ey1 = to_floats(trial.corners[1] - trial.corners[0]),
            .ey2 = to_floats(trial.corners[2] - trial.corners[0]),
            .scale = static_cast<float>(test.jacobian * trial.jacobian)};
}

void append_touching(const QuadratureTables& tables, GpuLeaf leaf, PairedKind kind, std::vector<GpuLeaf>& leaves) {
    const PairedRule& rule = tables.rule(kind);
    for (const PairedRule* earlier = tables.paired_rules.data(); earlier != &rule; ++earlier)
        leaf.first += static_cast<Word>(earlier->size());
    leaf.kind = kind == PairedKind::Identical ? GpuLeaf::Coplanar : GpuLeaf::Touching;
    for (std::size_t left = rule.size(); left > 0; left -= leaf.count, leaf.first += leaf.count) {
        leaf.count = static_cast<Word>(std::min(left, most_leaf_points));
        leaves.push_back(leaf);
    }
}

/// The leaves of a test triangle, pair after pair, without their indices.
std::vector<GpuLeaf> gpu_leaves_of_triangle(const QuadratureTables& tables, const Grid& grid, std::size_t x) {
    std::vector<GpuLeaf> leaves;
    std::vector<RegularLeaf> regular;
    for (const std::size_t y : grid.near_candidates(x)) {
        regular.clear();
        if (const std::optional<TouchingLeaf> touching = tables.touching_leaf(x, y))
            append_touching(tables, leaf_between(x, y, touching->test, touching->trial), touching->kind, leaves);
        else
            tables.subdivide_pair(x, y, 0.0, regular);
        for (const auto& [level, test, trial] : regular) {
            GpuLeaf& leaf = leaves.emplace_back(leaf_between(x, y, test, trial));
            leaf.level = static_cast<Word>(level);
            leaf.h = static_cast<float>(std::fmax(diameter(test.corners), diameter(trial.corners)));
        }
    }
    return leaves;
}

void append_leaf(NearField& near, GpuLeaf leaf) {
    leaf.index = static_cast<Word>(near.leaves.size());
    if (near.pairs.empty() || near.pairs.back().test != leaf.tx || near.pairs.back().trial != leaf.ty)
        near.pairs.push_back({leaf.index, leaf.index, leaf.tx, leaf.ty});
    ++near.pairs.back().end_leaf;
    near.leaves.push_back(leaf);
}

} // namespace

Result<NearField> build_near_field(const Mesh& mesh, QuadratureOptions options, std::size_t test_count) {
    // The shader adds the boost, with the steps for k h, at each frequency.
    options.boost = 0;
    const QuadratureTables tables(mesh, options);
    const Grid grid(tables.triangles);
    std::vector<std::vector<GpuLeaf>> by_triangle(test_count);
    const Status listed = for_each_until_stopped(
        test_count, [&](std::size_t x) { by_triangle[x] = gpu_leaves_of_triangle(tables, grid, x); });
    if (!listed)
        return fail(listed.error());

    NearField near;
    for (std::vector<GpuLeaf>& leaves : by_triangle)
        for (const GpuLeaf& leaf : std::exchange(leaves, {}))
            append_leaf(near, leaf);
    std::ranges::sort(near.leaves, {},
                      [](const GpuLeaf& leaf) { return std::tuple(leaf.kind, leaf.count, leaf.level, leaf.index); });

    for (const PairedRule& rule : tables.paired_rules)
        for (std::size_t i = 0; i < rule.size(); ++i)
            for (const double value : std::array<double, floats_per_point>{rule.x_s[i], rule.x_t[i], rule.y_s[i],
                                                                           rule.y_t[i], rule.weights[i]})
                near.paired_points.push_back(static_cast<float>(value));
    return near;
}

} // namespace korvel::bem
