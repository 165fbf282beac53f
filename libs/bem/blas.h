#pragma once

#include "bem/matrix.h"

#include <cstdint>

// The linear algebra library's routines that the dense solves are made of, for both precisions. Each runs on the
// calling thread alone: the solver spreads the work over its own pool in tiles of a fixed size, so a result does not
// depend on how many threads there are. Matrices are given by their first element and the distance between columns.

namespace korvel::bem::blas {

/// Row indices as the library counts them: from 1.
using Index = std::int32_t;

/// Makes the library run every routine on the thread that calls it, and ends the threads it started when it was
/// loaded. Called before each run of routines, in case something else in the process has changed the setting.
void run_on_calling_threads();

/// LU factorisation with partial pivoting of `rows` × `columns`, in place; the pivots are counted from that first row.
void factorise(c64* matrix, Index rows, Index columns, Index stride, Index* pivots);
void factorise(c32* matrix, Index rows, Index columns, Index stride, Index* pivots);

/// Interchanges, in `columns` columns, row r with row pivots[r] for r from `first_row` up to `end_row`, in order.
void swap_rows(c64* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots);
void swap_rows(c32* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots);

/// B = L⁻¹ B, with L the unit lower triangle of a square block of `size`.
void solve_unit_lower(const c64* lower, Index size, Index stride, c64* right, Index columns);
void solve_unit_lower(const c32* lower, Index size, Index stride, c32* right, Index columns);

/// C -= A B, A of `rows` × `inner` and B of `inner` × `columns`.
void subtract_product(const c64* left, const c64* right, c64* product, Index rows, Index columns, Index inner,
                      Index stride);
void subtract_product(const c32* left, const c32* right, c32* product, Index rows, Index columns, Index inner,
                      Index stride);

/// C = A B, each with its own stride.
void multiply(const c32* left, Index left_stride, const c32* right, Index right_stride, c32* product,
              Index product_stride, Index rows, Index columns, Index inner);

/// B = U⁻¹ B, with U the upper triangle of a square block of `size`.
void solve_upper(const c64* upper, Index size, Index stride, c64* right, Index columns);
void solve_upper(const c32* upper, Index size, Index stride, c32* right, Index columns);

} // namespace korvel::bem::blas
