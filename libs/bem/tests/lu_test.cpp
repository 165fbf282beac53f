#include "bem/lu.h"
#include "bem/tests/support/bodies.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvel::bem {
namespace {

std::ptrdiff_t thread_count() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

TEST(Lu, EndsTheLibrarysThreadsOnceDoneAndSolvesAlikeWithNewOnes) {
    constexpr std::size_t n = 400;
    Matrix<c64> matrix = uneven_sources(n, n);
    for (std::size_t row = 0; row < n; ++row)
        matrix(row, row) += 2.0 * n;
    const Matrix<c64> right_sides = uneven_sources(n, 2);

    Matrix<c64> first;
    std::ptrdiff_t while_held = 0;
    {
        const BlasThreads held;
        first = solve_system(matrix, right_sides).value();
        while_held = thread_count();
    }
    // Idle, they would spin through whatever comes next.
    EXPECT_LT(thread_count(), while_held);
    EXPECT_EQ(solve_system(matrix, right_sides).value(), first);
}

} // namespace
} // namespace korvel::bem
