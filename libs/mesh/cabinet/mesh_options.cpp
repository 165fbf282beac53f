#include "mesh/cabinet/mesh_options.h"

#include "mesh/geometry/numbers.h"

#include <numeric>

namespace korvel::mesh {

MeshOptions mesh_options(const Cabinet& cabinet, std::span<const std::size_t> elements, double edge, double growth,
                         double max_edge) {
    MeshOptions options{.edge = edge, .max_edge = max_of(max_edge, edge), .growth = growth};
    for (const std::size_t index : elements) {
        if (index < cabinet.elements.size()) {
            const Element& element = cabinet.elements[index];
            options.discs.push_back({element_centre(cabinet, element), element.outline_radius()});
        }
    }
    return options;
}

MeshOptions mesh_options(const Cabinet& cabinet, double edge, double growth, double max_edge) {
    std::vector<std::size_t> all(cabinet.elements.size());
    std::iota(all.begin(), all.end(), 0);
    return mesh_options(cabinet, all, edge, growth, max_edge);
}

double local_edge_at(const MeshOptions& options, const Vec3& point) {
    if (!options.is_graded())
        return options.edge;
    double nearest = infinity;
    for (const ElementDisc& disc : options.discs)
        nearest = min_of(nearest, length(point - disc.centre) - disc.radius);
    return min_of(options.edge + options.growth * std::max(nearest, 0.0), options.max_edge);
}

double local_edge(const Cabinet& cabinet, const Element& element, const MeshOptions& options) {
    const double edge = local_edge_at(options, element_centre(cabinet, element));
    if (const auto* slot = std::get_if<Slot>(&element.kind))
        return min_of(edge, min_of(slot->width, slot->height) / 2.0);
    const double capped = min_of(edge, element.outline_radius() / 4.0);
    if (const auto* driver = std::get_if<CoaxialDriver>(&element.kind))
        return min_of(capped, driver->tweeter_rim / 2.0);
    return capped;
}

} // namespace korvel::mesh
