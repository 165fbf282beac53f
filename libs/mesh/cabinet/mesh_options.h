#pragma once

#include "mesh/cabinet/cabinet.h"

namespace korvel::mesh {

/// The room that an element takes, from which edges grow.
struct ElementDisc {
    Vec3 centre;
    double radius = 0.0;
};

/// How fine a mesh is.
struct MeshOptions {
    std::vector<ElementDisc> discs;
    double edge = 0.0;     ///< The edge length at the discs.
    double max_edge = 0.0; ///< The largest edge length anywhere.
    double growth = 0.0;   ///< Of the edge length, per metre from the nearest disc.

    /// Whether the edge length varies at all.
    bool is_graded() const { return !discs.empty() && growth > 0.0 && max_edge > edge; }
};

/// The options that make a mesh finest at the elements with these indices; unknown indices are skipped.
MeshOptions mesh_options(const Cabinet& cabinet, std::span<const std::size_t> elements, double edge, double growth,
                         double max_edge);

/// The same for all elements of the cabinet.
MeshOptions mesh_options(const Cabinet& cabinet, double edge, double growth, double max_edge);

/// The edge length wanted at a point.
double local_edge_at(const MeshOptions& options, const Vec3& point);

/// The edge length of an element's own surface: the one wanted at its centre, or less for a small element.
double local_edge(const Cabinet& cabinet, const Element& element, const MeshOptions& options);

} // namespace korvel::mesh
