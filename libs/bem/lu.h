#pragma once

#include "base/result.h"
#include "bem/matrix.h"

namespace korvel::bem {

/// Gives the linear algebra library the number of threads that the solver uses, the first time it is called.
void choose_blas_threads();

/// The X of A X = B, by LU factorisation with partial pivoting, in the precision of its arguments. It cannot be
/// stopped, so on a raised stop token it is left to end on a thread of its own, with both matrices, and "cancelled"
/// comes back at once. A solution that is not finite is a failure.
template <class Value>
Result<Matrix<Value>> solve_system(Matrix<Value> matrix, Matrix<Value> right_sides);

} // namespace korvel::bem
