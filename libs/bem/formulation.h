#pragma once

#include "base/contract.h"
#include "bem/geometry.h"
#include "bem/matrix.h"

// The exterior Helmholtz problem in the formulation of Burton and Miller, tested with the hat functions (Galerkin):
//
//     (M/2 - K - alpha W) p = (-S + alpha (K' + M/2)) q,    or    A p = R q
//
// p is the pressure at the vertices, and q its outward normal derivative on each triangle: -j omega rho v for a normal
// velocity v. Time runs as exp(+j omega t), so G = exp(-jkr) / (4 pi r). S, K, K' and W are the single-layer,
// double-layer, adjoint and hypersingular operators, and M is the mass matrix, whose halves are the jump terms.

namespace korvel::bem {

/// Whether the hypersingular equation is coupled in. Without it there is no unique solution at the resonances of the
/// body's interior.
enum class Coupling : bool { None, BurtonMiller };

/// The imaginary part of alpha, which has no real one.
inline double coupling_at(Coupling coupling, double k) {
    if (coupling == Coupling::None)
        return 0.0;
    require(k > 0.0, "Burton-Miller needs k > 0");
    return 1.0 / k;
}

/// Adds the jump term of the first `test_count` triangles to A.
template <class Value>
void add_matrix_jump(const Mesh& mesh, std::size_t test_count, Matrix<Value>& matrix) {
    for (std::size_t triangle = 0; triangle < test_count; ++triangle) {
        const double area = mesh.triangle_area(triangle);
        for (const std::size_t row : mesh.triangles[triangle])
            for (const std::size_t column : mesh.triangles[triangle])
                matrix(row, column) += Value(area / (row == column ? 12.0 : 24.0));
    }
}

/// Adds the jump term to R q, where `sources` has a row for each test triangle.
template <class Value>
void add_source_jump(const Mesh& mesh, double alpha, const Matrix<c64>& sources, Matrix<Value>& right_sides) {
    for (std::size_t triangle = 0; triangle < sources.rows(); ++triangle) {
        const c64 jump(0.0, alpha * mesh.triangle_area(triangle) / 6.0);
        for (const std::size_t row : mesh.triangles[triangle])
            for (std::size_t source = 0; source < sources.columns(); ++source)
                right_sides(row, source) += Value(jump * sources(triangle, source));
    }
}

} // namespace korvel::bem
