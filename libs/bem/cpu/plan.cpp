#include "bem/cpu/plan.h"

#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

Result<Grouping> split_lists(const QuadratureTables& tables, const Grouping& touching) {
    std::vector<std::vector<std::size_t>> lists(touching.size());
    const Status found = for_each_until_stopped(touching.size(), [&](std::size_t x) {
        std::span<const std::size_t> touches = touching[x];
        for (std::size_t y = 0; y < tables.triangles.size(); ++y) {
            if (!touches.empty() && touches.front() == y)
                touches = touches.subspan(1);
            else if (tables.options.splits(spacing_of(tables.triangles[x], tables.triangles[y]).ratio, 0))
                lists[x].push_back(y);
        }
    });
    if (!found)
        return fail(found.error());
    Grouping grouping;
    for (const std::vector<std::size_t>& list : lists)
        grouping.append(list);
    return grouping;
}

/// The runs of rows of each test triangle's lists by row that a later test triangle's corner is in: a row's last test
/// triangle is the last that writes it.
Result<Grouping> later_row_runs(const Mesh& mesh, const FoldedMesh& fold) {
    const std::size_t test_count = fold.part_triangle_count();
    std::vector<std::size_t> last_test(fold.part_vertex_count(), 0);
    for (std::size_t triangle = 0; triangle < test_count; ++triangle)
        for (const std::size_t vertex : mesh.triangles[triangle])
            last_test[vertex] = triangle;
    std::vector<std::vector<std::size_t>> runs(test_count);
    const Status found = for_each_until_stopped(test_count, [&](std::size_t x) {
        for (std::size_t row = 0; row < last_test.size();) {
            if (last_test[row] <= x) {
                ++row;
                continue;
            }
            runs[x].push_back(row);
            while (row < last_test.size() && last_test[row] > x)
                ++row;
            runs[x].push_back(row);
        }
    });
    if (!found)
        return fail(found.error());
    Grouping grouping;
    for (const std::vector<std::size_t>& list : runs)
        grouping.append(list);
    return grouping;
}

} // namespace

Result<SystemPlan> plan_folded(const Mesh& mesh, const FoldedMesh& fold, const QuadratureOptions& options,
                               Coupling coupling, double k_max) {
    for (std::size_t triangle = 0; triangle < fold.part_triangle_count(); ++triangle)
        require(std::ranges::max(mesh.triangles.at(triangle)) < fold.part_vertex_count(),
                "the test triangles' vertices are the rows");

    SystemPlan plan{mesh,
                    fold,
                    coupling,
                    {mesh, options},
                    touching_lists(mesh, fold.part_triangle_count()),
                    std::vector<std::size_t>(mesh.triangles.size())};
    for (std::size_t column = 0; column < fold.part_triangle_count(); ++column)
        for (const std::size_t triangle : fold.triangle_images[column])
            plan.column_of.at(triangle) = column;
    auto split = split_lists(plan.tables, plan.touching);
    if (!split)
        return fail(split.error());
    plan.split = std::move(*split);
    auto series = TouchingSeries::build(plan.tables, plan.touching, k_max);
    if (!series)
        return fail(series.error());
    plan.series = std::move(*series);
    auto later_rows = later_row_runs(mesh, fold);
    if (!later_rows)
        return fail(later_rows.error());
    plan.later_rows = std::move(*later_rows);
    return plan;
}

Result<SystemPlan> plan_plain(const Mesh& mesh, const QuadratureOptions& options, Coupling coupling, double k_max) {
    return plan_folded(mesh, plain_fold(mesh), options, coupling, k_max);
}

} // namespace korvel::bem
