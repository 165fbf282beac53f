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
    return plan;
}

Result<SystemPlan> plan_plain(const Mesh& mesh, const QuadratureOptions& options, Coupling coupling, double k_max) {
    return plan_folded(mesh, plain_fold(mesh), options, coupling, k_max);
}

} // namespace korvel::bem
