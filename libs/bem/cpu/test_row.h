#pragma once

#include "bem/cpu/plan.h"

namespace korvel::bem {

/// What one test triangle adds against the whole mesh, as a value for each of its three corners.
struct TestRow {
    using Entry = std::array<Complex<double>, 3>;

    /// To A, for each vertex of the mesh.
    std::vector<Entry> by_vertex;
    /// To R, for each triangle of the mesh.
    std::vector<Entry> by_triangle;
};

/// Fills the row of the test triangle `x` at the wavenumber `k`. This is where the assembly spends its time.
void integrate_test_row(const SystemPlan& plan, double k, std::size_t x, TestRow& row);

} // namespace korvel::bem
