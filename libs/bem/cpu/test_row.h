#pragma once

#include "bem/cpu/plan.h"

namespace korvel::bem {

/// What one test triangle adds against the whole mesh, as a value for each of its three corners.
///
/// A pair of two test triangles that neither touch nor lie close enough to be split is integrated once, in the row of
/// the earlier triangle, which also keeps what the pair adds to the rows of the later one; the later row leaves it out.
struct TestRow {
    using Entry = std::array<Complex<double>, 3>;

    /// To A's rows of the corners, for each vertex of the mesh.
    std::span<Entry> by_vertex;
    /// To R q's rows of the corners, for each source.
    std::span<Entry> right_sides;
    /// To A's columns of the corners, a list for each corner with a value for each row of A: what the later test
    /// triangles' rows get from this one.
    std::array<std::span<Complex<double>>, 3> by_row;
    /// To R q, for each row of A: what multiplies this triangle's sources in the later triangles' rows.
    std::span<Complex<double>> sources_by_row;
};

/// The plain product of finite values, which is what std::complex computes for them without its checks.
inline Complex<double> times(const Complex<double>& a, const c64& b) {
    return {a.re * b.real() - a.im * b.imag(), a.re * b.imag() + a.im * b.real()};
}

/// Fills the row of the test triangle `x` at the wavenumber `k`, for the `sources` q. Its lists must have one entry for
/// each vertex of the mesh, source, and row of A, and hold zeros: the assembly clears each value as it takes it, while
/// it is in the cache, where clearing whole rows before filling them cost a twentieth of its time. This is where the
/// assembly spends its time.
void integrate_test_row(const SystemPlan& plan, double k, const Matrix<c64>& sources, std::size_t x, TestRow& row);

} // namespace korvel::bem
