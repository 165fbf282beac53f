#include "bem/blas.h"

#include <cblas.h>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapack.h>

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

extern "C" void openblas_set_num_threads(int count);
extern "C" int openblas_get_num_threads();

namespace korvel::bem::blas {

static_assert(std::is_same_v<Index, lapack_int> && std::is_same_v<Index, blasint>);

void run_on_calling_threads() {
    // Left to themselves, the library's threads spin against the solver's pool, and the sums of a factorisation
    // would depend on how many of them share it. Setting the count starts those threads again once they have been
    // ended, even when it sets one, so it is set only where something has changed it; and whatever started them since
    // the last run, they are ended before this one. Not in the library's headers, and absent from its builds without
    // threads, the ending is looked up; it returns at once while they are ended.
    static const auto end_threads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
    // Neither step may run on two threads at once: the threads would be joined twice.
    static std::mutex mutex;
    const std::scoped_lock lock(mutex);
    if (openblas_get_num_threads() != 1)
        openblas_set_num_threads(1);
    if (end_threads)
        end_threads();
}

namespace {

/// The library's routine for the precision of `T`, of the single and the double one.
template <class T>
constexpr auto routine_for(auto single, auto double_precision) {
    if constexpr (std::is_same_v<T, c32>)
        return single;
    else
        return double_precision;
}

/// The library's routines for values of type `T`.
template <class T>
struct Library {
    static constexpr auto getrf = routine_for<T>(LAPACK_cgetrf, LAPACK_zgetrf);
    static constexpr auto laswp = routine_for<T>(LAPACK_claswp, LAPACK_zlaswp);
    static constexpr auto trsm = routine_for<T>(cblas_ctrsm, cblas_ztrsm);
    static constexpr auto gemm = routine_for<T>(cblas_cgemm, cblas_zgemm);
    static constexpr auto gemv = routine_for<T>(cblas_cgemv, cblas_zgemv);
};

template <class T>
void solve_triangle(CBLAS_UPLO half, CBLAS_DIAG diagonal, const T* triangle, Index size, Index stride, T* right,
                    Index columns) {
    const T one = 1;
    Library<T>::trsm(CblasColMajor, CblasLeft, half, CblasNoTrans, diagonal, size, columns, &one, triangle, stride,
                     right, stride);
}

} // namespace

template <class T>
void factorise(T* matrix, Index rows, Index columns, Index stride, Index* pivots) {
    Index info = 0;
    Library<T>::getrf(&rows, &columns, matrix, &stride, pivots, &info);
}

template <class T>
void swap_rows(T* matrix, Index columns, Index stride, Index first_row, Index end_row, const Index* pivots) {
    const Index first = first_row + 1, step = 1;
    Library<T>::laswp(&columns, matrix, &stride, &first, &end_row, pivots, &step);
}

template <class T>
void solve_unit_lower(const T* lower, Index size, Index stride, T* right, Index columns) {
    solve_triangle(CblasLower, CblasUnit, lower, size, stride, right, columns);
}

template <class T>
void solve_upper(const T* upper, Index size, Index stride, T* right, Index columns) {
    solve_triangle(CblasUpper, CblasNonUnit, upper, size, stride, right, columns);
}

template <class T>
void subtract_product(const T* left, const T* right, T* product, Index rows, Index columns, Index inner, Index stride) {
    const T minus_one = -1, one = 1;
    // A single column, as in the substitution of one right side, is read straight from the matrix: the product of
    // matrices would first copy its tile of A, which is read only once.
    if (columns == 1)
        return Library<T>::gemv(CblasColMajor, CblasNoTrans, rows, inner, &minus_one, left, stride, right, 1, &one,
                                product, 1);
    Library<T>::gemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, columns, inner, &minus_one, left, stride, right,
                     stride, &one, product, stride);
}

template <class T>
void multiply(const T* left, Index left_stride, const T* right, Index right_stride, T* product, Index product_stride,
              Index rows, Index columns, Index inner) {
    const T one = 1, zero = 0;
    Library<T>::gemm(CblasColMajor, CblasNoTrans, CblasNoTrans, rows, columns, inner, &one, left, left_stride, right,
                     right_stride, &zero, product, product_stride);
}

#define KORVEL_BLAS_ROUTINES(T)                                                                                        \
    template void factorise(T*, Index, Index, Index, Index*);                                                          \
    template void swap_rows(T*, Index, Index, Index, Index, const Index*);                                             \
    template void solve_unit_lower(const T*, Index, Index, T*, Index);                                                 \
    template void solve_upper(const T*, Index, Index, T*, Index);                                                      \
    template void subtract_product(const T*, const T*, T*, Index, Index, Index, Index);                                \
    template void multiply(const T*, Index, const T*, Index, T*, Index, Index, Index, Index);
KORVEL_BLAS_ROUTINES(c64)
KORVEL_BLAS_ROUTINES(c32)
#undef KORVEL_BLAS_ROUTINES

} // namespace korvel::bem::blas
