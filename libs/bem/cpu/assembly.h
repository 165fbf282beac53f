#pragma once

#include "bem/cpu/plan.h"

namespace korvel::bem {

/// The linear system of one frequency.
struct BurtonMillerSystem {
    /// A: a row and a column for each vertex of the part.
    Matrix<c64> matrix;
    /// R q: a column for each source.
    Matrix<c64> right_sides;
};

/// The system at the wavenumber `k`, in double precision; it does not depend on the number of threads. `sources` is q,
/// with a row for each triangle of the part and a column for each source.
/// Fails when it is cancelled, and when the system does not fit in memory.
Result<BurtonMillerSystem> assemble_system(const SystemPlan& plan, const Matrix<c64>& sources, double k);

} // namespace korvel::bem
