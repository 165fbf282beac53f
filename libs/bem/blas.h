#pragma once

#include "bem/matrix.h"

#include <cstdint>

// The linear algebra library's routines that the dense solves are made of, for both precisions. Each runs on the
// calling thread alone: the solver spreads the work over its own pool in tiles of a fixed size, so a result does not
// depend on how many threads there are. Matrices are given by their first element and the distance between columns.

namespace korvel::bem::blas {

/// Row indices as the library counts them: from 1.
using Index = std::int32_t;

/// Makes the library run every routine on the thread that calls it, and ends the threads of its own that it has
/// running: those it started when it was loaded, or since. Called before each run of routines, in case something else
/// in the process has changed the setting; safe from several threads at once.
void run_on_calling_threads();

// Each routine is built for `c64` and `c32`.

/// LU factorisation with partial pivoting of `rows` × `columns`, in place; the pivots are counted from that first row.
template <class T>
void factorise(T* matrix, Index rows, Index columns, Index stride, Index* pivots);

/// Interchanges, in `columns` columns, row r with row pivots[r] for r from `first_row` up to `end_row`, in order.
template <class T>
void swap_rows(T* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots);

/// B = L⁻¹ B, with L the unit lower triangle of a square block of `size`.
template <class T>
void solve_unit_lower(const T* lower, Index size, Index stride, T* right, Index columns);

/// B = U⁻¹ B, with U the upper triangle of a square block of `size`.
template <class T>
void solve_upper(const T* upper, Index size, Index stride, T* right, Index columns);

/// C -= A B, A of `rows` × `inner` and B of `inner` × `columns`.
template <class T>
void subtract_product(const T* left, const T* right, T* product, Index rows, Index columns, Index inner, Index stride);

/// C = A B, each with its own stride.
template <class T>
void multiply(const T* left, Index left_stride, const T* right, Index right_stride, T* product, Index product_stride,
              Index rows, Index columns, Index inner);

} // namespace korvel::bem::blas
