#include "mesh/cabinet/edge_band.h"

#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

/// The depths that cut a treatment's profile into equal steps, with both of its ends.
std::vector<double> profile_depths(EdgeTreatment treatment, double edge) {
    const double size = treatment.size;
    if (treatment.kind == EdgeTreatment::Kind::Chamfer)
        return even_steps(0.0, size, steps_along(std::numbers::sqrt2 * size, edge));
    std::vector<double> depths;
    for (const double angle : step_starts(0.0, quarter_turn, steps_along(quarter_turn * size, edge, 2)))
        depths.push_back(size - size * std::cos(angle));
    depths.push_back(size);
    return depths;
}

double inset_at(EdgeTreatment treatment, double depth) {
    const double size = treatment.size;
    if (depth >= size)
        return 0.0;
    if (treatment.kind == EdgeTreatment::Kind::Chamfer)
        return size - depth;
    return std::max(0.0, size - std::sqrt(std::max(0.0, squared(size) - squared(size - depth))));
}

} // namespace

std::vector<double> band_levels(const PerSide<EdgeTreatment>& edges, double edge) {
    std::vector<double> depths;
    for (const EdgeTreatment treatment : edges)
        std::ranges::copy(profile_depths(treatment, edge), std::back_inserter(depths));
    total_sort(depths);

    std::vector<double> levels;
    for (const double depth : depths)
        if (depth < band_depth(edges) - 1e-12 && (levels.empty() || depth - levels.back() >= 1e-9))
            levels.push_back(depth);
    return levels;
}

PerSide<double> treatment_insets(const PerSide<EdgeTreatment>& edges, double depth) {
    PerSide<double> insets;
    std::ranges::transform(edges, insets.begin(), [&](EdgeTreatment treatment) { return inset_at(treatment, depth); });
    return insets;
}

} // namespace korvel::mesh
