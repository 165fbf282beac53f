#pragma once

#include "base/result.h"
#include "bem/matrix.h"

#include <optional>

namespace korvel::bem {

/// What the second half of a system from the GPU is.
enum class RightSide {
    /// R: a column for each triangle.
    Operator,
    /// R q: a column for each source.
    Sources
};

/// A system as it comes back from the GPU, with its jump terms.
struct ReadSystem {
    RightSide kind;
    Matrix<c32> values;
    Matrix<c32> matrix;
};

/// How a system was solved.
enum class SolveOutcome { Converged, LuFallback };

/// The vertex pressures of one frequency, a column for each source.
struct FrequencySolution {
    Matrix<c64> solution;
    /// The Krylov steps of all columns together.
    std::size_t products = 0;
    SolveOutcome outcome = SolveOutcome::Converged;
};

/// Solves for all sources in lockstep by restarted GMRES (Saad and Schultz), from `guess` if it has the right shape, to
/// a residual of 1e-5; if any does not get there, by LU. Fails when it is cancelled, and when there is no finite
/// solution.
Result<FrequencySolution> solve_read_system(ReadSystem system, const Matrix<c64>& sources,
                                            const std::optional<Matrix<c64>>& guess);

} // namespace korvel::bem
