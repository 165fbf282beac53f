#include "base/clock.h"
#include "bem/lu.h"
#include "bench/support/goal.h"

#include "base/parallel.h"

#include <random>

namespace korvel::bem {
namespace {

using namespace bench;

constexpr int repeats = 20;

/// Entries drawn evenly from the unit square, with a diagonal that keeps the matrix well conditioned but leaves the
/// interchanges to the pivoting.
Matrix<c64> random_system(std::size_t n) {
    std::mt19937_64 random(n);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    Matrix<c64> matrix(n, n);
    for (c64& value : matrix.values())
        value = {part(random), part(random)};
    for (std::size_t row = 0; row < n; ++row)
        matrix(row, row) += c64(0.5, 0.5) * std::sqrt(static_cast<double>(n));
    return matrix;
}

/// One factorisation and solve with a single right side on eight threads, the median of several, in T.
void lu_on_eight_threads(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Matrix<c64> matrix = random_system(n);
    Matrix<c64> right_side(n, 1);
    for (std::size_t row = 0; row < n; ++row)
        right_side(row, 0) = c64(1.0, static_cast<double>(row % 7));
    const ThreadLimit eight_threads(8);
    for (auto _ : state) {
        std::vector<double> times_ms;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            Matrix<c64> factors = matrix, solution = right_side;
            const Stopwatch watch;
            benchmark::DoNotOptimize(solve_system(std::move(factors), std::move(solution)).value());
            times_ms.push_back(watch.milliseconds());
        }
        std::ranges::sort(times_ms);
        state.SetIterationTime(times_ms[times_ms.size() / 2] / 1e3);
        state.counters["lu_T"] = times_ms[times_ms.size() / 2] / unit_ms();
        state.counters["fastest_T"] = times_ms.front() / unit_ms();
    }
}
BENCHMARK(lu_on_eight_threads)->Arg(1212)->Arg(2570)->Iterations(1)->UseManualTime();

} // namespace
} // namespace korvel::bem
