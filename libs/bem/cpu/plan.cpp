#include "bem/cpu/plan.h"

namespace korvel::bem {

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
