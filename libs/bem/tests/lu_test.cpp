#include "base/stop_token.h"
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

TEST(Lu, RightSidesFromTheOperatorSkipWhatNoSourceDrives) {
    // Two blocks of rows, 256 and 44; the third column of R is not finite, and no source drives it.
    constexpr std::size_t n = 300, columns = 5;
    Matrix<c32> operator_values(uneven_sources(n, columns));
    for (c32& value : operator_values.column(2))
        value = NAN;
    Matrix<c64> sources = uneven_sources(columns, 3);
    for (std::size_t column = 0; column < columns; ++column)
        sources(column, 1) = 0.0;
    for (std::size_t source = 0; source < 3; ++source)
        sources(2, source) = 0.0;

    const Matrix<c32> right_sides = right_sides_from_operator(operator_values, sources).value();
    Matrix<c64> expected(n, 3);
    for (std::size_t source = 0; source < 3; ++source)
        for (std::size_t column = 0; column < columns; ++column)
            for (std::size_t row = 0; row < n && column != 2; ++row)
                expected(row, source) += c64(operator_values(row, column)) * sources(column, source);
    EXPECT_TRUE(right_sides.is_finite());
    EXPECT_LT(relative_error(Matrix<c64>(right_sides), expected), 1e-6);
    EXPECT_TRUE(std::ranges::all_of(right_sides.column(1), [](c32 value) { return value == 0.0F; }));

    const StopToken raised;
    raised.raise();
    EXPECT_EQ(with_stop_token(raised, [&] { return right_sides_from_operator(operator_values, sources); }).error(),
              cancelled_text);
}

} // namespace
} // namespace korvel::bem
