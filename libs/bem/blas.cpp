#include "bem/blas.h"

#include <cblas.h>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapack.h>

#include <dlfcn.h>

#include <type_traits>

extern "C" void openblas_set_num_threads(int count);

namespace korvel::bem::blas {

static_assert(std::is_same_v<Index, lapack_int> && std::is_same_v<Index, blasint>);

void run_on_calling_threads() {
    // Left to themselves, the library's threads spin against the solver's pool, and the sums of a factorisation
    // would depend on how many of them share it.
    openblas_set_num_threads(1);
    [[maybe_unused]] static const bool ended = [] {
        // Not in the library's headers, and absent from its builds without threads, so it is looked up.
        if (const auto end_threads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_")))
            end_threads();
        return true;
    }();
}

void factorise(c64* matrix, Index rows, Index columns, Index stride, Index* pivots) {
    Index info = 0;
    LAPACK_zgetrf(&rows, &columns, matrix, &stride, pivots, &info);
}

void factorise(c32* matrix, Index rows, Index columns, Index stride, Index* pivots) {
    Index info = 0;
    LAPACK_cgetrf(&rows, &columns, matrix, &stride, pivots, &info);
}

void swap_rows(c64* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots) {
    const Index first = first_row + 1, step = 1;
    LAPACK_zlaswp(&columns, matrix, &stride, &first, &end_row, pivots, &step);
}

void swap_rows(c32* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots) {
    const Index first = first_row + 1, step = 1;
    LAPACK_claswp(&columns, matrix, &stride, &first, &end_row, pivots, &step);
}

void solve_unit_lower(const c64* lower, Index size, Index stride, c64* right, Index columns) {
    const c64 one = 1.0;
    cblas_ztrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, size, columns, &one, lower, stride,
                right, stride);
}

void solve_unit_lower(const c32* lower, Index size, Index stride, c32* right, Index columns) {
    const c32 one = 1.0F;
    cblas_ctrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, size, columns, &one, lower, stride,
                right, stride);
}

void subtract_product(const c64* left, const c64* right, c64* product, Index rows, Index columns, Index inner,
                      Index stride) {
    const c64 minus_one = -1.0, one = 1.0;
    cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, columns, inner, &minus_one, left, stride, right,
                stride, &one, product, stride);
}

void subtract_product(const c32* left, const c32* right, c32* product, Index rows, Index columns, Index inner,
                      Index stride) {
    const c32 minus_one = -1.0F, one = 1.0F;
    cblas_cgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, columns, inner, &minus_one, left, stride, right,
                stride, &one, product, stride);
}

void multiply(const c32* left, Index left_stride, const c32* right, Index right_stride, c32* product,
              Index product_stride, Index rows, Index columns, Index inner) {
    const c32 one = 1.0F, zero = 0.0F;
    cblas_cgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, columns, inner, &one, left, left_stride, right,
                right_stride, &zero, product, product_stride);
}

void solve_upper(const c64* upper, Index size, Index stride, c64* right, Index columns) {
    const c64 one = 1.0;
    cblas_ztrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, size, columns, &one, upper, stride,
                right, stride);
}

void solve_upper(const c32* upper, Index size, Index stride, c32* right, Index columns) {
    const c32 one = 1.0F;
    cblas_ctrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, size, columns, &one, upper, stride,
                right, stride);
}

} // namespace korvel::bem::blas
