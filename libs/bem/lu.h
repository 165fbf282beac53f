#pragma once

#include "base/result.h"
#include "bem/matrix.h"

namespace korvel::bem {

/// The X of A X = B, by LU factorisation with partial pivoting, in the precision of its arguments, on the solver's
/// share of the cores; the solution is the same on any number of threads. Once the calling thread's stop token is
/// raised it ends after the panels or blocks of rows at hand and fails with "cancelled". A solution that is not finite
/// is a failure.
template <class Value>
Result<Matrix<Value>> solve_system(Matrix<Value> matrix, Matrix<Value> right_sides);

/// B = R q in single precision, for a GPU system that came back with the operator R itself: a row for each unknown
/// and a column for each column of triangles. Each entry takes its terms in the order of the columns, and a source
/// value of zero adds nothing, so a column of R that no source drives cannot spoil B. Fails when it is cancelled.
Result<Matrix<c32>> right_sides_from_operator(const Matrix<c32>& operator_values, const Matrix<c64>& sources);

} // namespace korvel::bem
