#pragma once

#include "bem/geometry.h"
#include "bem/matrix.h"

namespace korvel::bem {

/// Solutions on the whole of a mesh, images included: one in each column of both.
struct SurfaceValues {
    /// At each vertex.
    Matrix<c64> pressures;
    /// Of the pressure, on each triangle.
    Matrix<c64> normal_derivatives;
};

/// How triangles close to a field point are split in four.
struct FieldRefinement {
    /// A patch is split while the point is within this many of its diameters.
    double near_ratio = 2.0;
    std::uint32_t max_depth = 5;
};

/// The pressure at points off the surface, by the Kirchhoff-Helmholtz integral: a row for each point and a column for
/// each solution. Once the stop token is raised the remaining points are left at zero.
Matrix<c64> field_at_points(const Mesh& mesh, const SurfaceValues& surface, std::span<const Vec3> points, double k,
                            const FieldRefinement& refinement = {});

/// The same for several wave numbers, with one set of surface values for each: a matrix for each wave number. A point
/// that lies far from every triangle shares the work of placing the nodes among all of them; the pressures are those
/// of the single evaluation, but for the order in which they are summed.
std::vector<Matrix<c64>> field_at_points(const Mesh& mesh, std::span<const SurfaceValues> surfaces,
                                         std::span<const Vec3> points, std::span<const double> ks,
                                         const FieldRefinement& refinement = {});

} // namespace korvel::bem
