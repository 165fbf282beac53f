#include "bem/lu.h"

#include "base/contract.h"
#include "base/stop_token.h"
#include "bem/solver_pool.h"

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapack.h>

#include <dlfcn.h>

#include <mutex>
#include <utility>

extern "C" void openblas_set_num_threads(int count);

namespace korvel::bem {
namespace {

/// The factorisation's sums depend on how many threads share it, so the count is fixed rather than taken from the
/// machine. Left at one per core, the threads spin against each other and against the other work of a busy machine,
/// and a factorisation takes ten to twenty times longer. Four of them are two and a half to four times faster than
/// one, and leave the machine room for the rest of its work.
constexpr int blas_threads = 4;

/// What the library does to its threads around a fork: end them, and the number that it starts again. Neither is in
/// its headers, and its builds without threads of their own have neither, so they are looked up.
struct ThreadControls {
    int (*end_threads)() = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
    int* started_count = static_cast<int*>(dlsym(RTLD_DEFAULT, "blas_num_threads"));

    bool found() const { return end_threads && started_count; }
};

const ThreadControls& thread_controls() {
    static const ThreadControls controls;
    return controls;
}

std::mutex holders_mutex;
int holders = 0;

} // namespace

BlasThreads::BlasThreads() {
    const std::scoped_lock lock(holders_mutex);
    static bool counted = false;
    if (holders++ == 0 && !std::exchange(counted, true)) {
        // The threads that the library started when it was loaded, one per core, go first.
        if (const ThreadControls& controls = thread_controls(); controls.found()) {
            controls.end_threads();
            *controls.started_count = blas_threads;
        }
        openblas_set_num_threads(blas_threads);
    }
}

BlasThreads::~BlasThreads() {
    const std::scoped_lock lock(holders_mutex);
    // The next call of the library starts them again.
    if (--holders == 0 && thread_controls().found())
        thread_controls().end_threads();
}

namespace {

/// A zero pivot is not looked at: dividing by it makes the solution infinite.
template <class Value>
void lu_solve(Matrix<Value>& matrix, Matrix<Value>& right_sides) {
    const auto n = static_cast<lapack_int>(matrix.rows());
    const auto count = static_cast<lapack_int>(right_sides.columns());
    if (n == 0 || count == 0)
        return;
    const BlasThreads threads;
    std::vector<lapack_int> pivots(matrix.rows());
    Value* const a = matrix.values().data();
    Value* const b = right_sides.values().data();
    lapack_int info = 0;
    if constexpr (std::is_same_v<Value, c64>) {
        LAPACK_zgetrf(&n, &n, a, &n, pivots.data(), &info);
        LAPACK_zgetrs("N", &n, &count, a, &n, pivots.data(), b, &n, &info);
    } else {
        LAPACK_cgetrf(&n, &n, a, &n, pivots.data(), &info);
        LAPACK_cgetrs("N", &n, &count, a, &n, pivots.data(), b, &n, &info);
    }
}

} // namespace

template <class Value>
Result<Matrix<Value>> solve_system(Matrix<Value> matrix, Matrix<Value> right_sides) {
    require(matrix.rows() == matrix.columns() && matrix.rows() == right_sides.rows() &&
                std::in_range<lapack_int>(matrix.rows()),
            "a square matrix, and right sides of as many rows");
    Result<Matrix<Value>> solution = run_abandonable([a = std::move(matrix), b = std::move(right_sides)]() mutable {
        lu_solve(a, b);
        return std::move(b);
    });
    if (solution && !solution->is_finite())
        return fail("the system has no finite solution: check the mesh for triangles without area");
    return solution;
}

Result<Matrix<c32>> right_sides_from_operator(const Matrix<c32>& operator_values, const Matrix<c64>& sources) {
    const std::size_t n = operator_values.rows();
    require(n > 0 && operator_values.columns() == sources.rows(), "an operator with a column for each source value");
    // Blocks of rows, so that one source's column spreads over the cores.
    constexpr std::size_t block_rows = 256;
    const std::size_t blocks = (n + block_rows - 1) / block_rows;
    Matrix<c32> right_sides(n, sources.columns());
    const Status formed = for_each_until_stopped(blocks * sources.columns(), [&](std::size_t task) {
        const std::size_t source = task / blocks, first = task % blocks * block_rows;
        const std::span<c32> block = right_sides.column(source).subspan(first, std::min(block_rows, n - first));
        for (std::size_t column = 0; column < sources.rows(); ++column) {
            const auto value = c32(sources(column, source));
            if (value == 0.0F)
                continue;
            const std::span<const c32> terms = operator_values.column(column).subspan(first, block.size());
            for (std::size_t row = 0; row < block.size(); ++row)
                block[row] += value * terms[row];
        }
    });
    if (!formed)
        return fail(formed.error());
    return right_sides;
}

template Result<Matrix<c64>> solve_system(Matrix<c64>, Matrix<c64>);
template Result<Matrix<c32>> solve_system(Matrix<c32>, Matrix<c32>);

} // namespace korvel::bem
