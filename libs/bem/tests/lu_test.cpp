#include "base/stop_token.h"
#include "bem/lu.h"
#include "bem/tests/support/bodies.h"

#include "tests/support/threads.h"
#include <gtest/gtest.h>

#include "base/parallel.h"

#include <chrono>
#include <thread>

namespace korvel::bem {
namespace {

/// A matrix whose LU must interchange rows: its diagonal is small beside the entry below it.
template <class Value>
Matrix<Value> needing_interchanges(std::size_t n) {
    Matrix<Value> matrix(uneven_sources(n, n));
    for (std::size_t row = 0; row < n; ++row) {
        matrix(row, row) *= 1e-3F;
        matrix((row + 1) % n, row) += 4.0F * static_cast<float>(n);
    }
    return matrix;
}

/// |A X - B| over |B|, in double precision.
template <class Value>
double residual(const Matrix<Value>& matrix, const Matrix<Value>& solution, const Matrix<Value>& right_sides) {
    double error = 0.0, size = 0.0;
    for (std::size_t column = 0; column < solution.columns(); ++column)
        for (std::size_t row = 0; row < matrix.rows(); ++row) {
            c64 sum = -c64(right_sides(row, column));
            for (std::size_t inner = 0; inner < matrix.columns(); ++inner)
                sum += c64(matrix(row, inner)) * c64(solution(inner, column));
            error += std::norm(sum);
            size += std::norm(c64(right_sides(row, column)));
        }
    return std::sqrt(error / size);
}

template <class Value>
class Lu : public testing::Test {};
using Precisions = testing::Types<c64, c32>;
TYPED_TEST_SUITE(Lu, Precisions);

TYPED_TEST(Lu, SolvesAlikeOnAnyNumberOfThreads) {
    // Sizes below one panel, of whole panels, with a last panel of one column, and of several panels of both widths,
    // tiles of rows and blocks of the substitution with a remainder; a single right side takes products of its own.
    const double tolerance = std::is_same_v<TypeParam, c64> ? 1e-12 : 1e-4;
    for (const std::size_t n : {1, 37, 193, 528, 701}) {
        for (const std::size_t sources : {19, 1}) {
            SCOPED_TRACE(testing::Message() << n << " unknowns, " << sources << " right sides");
            const Matrix<TypeParam> matrix = needing_interchanges<TypeParam>(n);
            const Matrix<TypeParam> right_sides(uneven_sources(n, sources));
            const Matrix<TypeParam> solution = solve_system(matrix, right_sides).value();
            EXPECT_LT(residual(matrix, solution, right_sides), tolerance);
            for (const std::size_t threads : {1, 3}) {
                const ThreadLimit limit(threads);
                EXPECT_EQ(solve_system(matrix, right_sides).value(), solution) << threads << " threads";
            }
        }
    }
}

TYPED_TEST(Lu, WithoutRightSidesGivesNoColumns) {
    const Matrix<TypeParam> solution =
        solve_system(needing_interchanges<TypeParam>(5), Matrix<TypeParam>(5, 0)).value();
    EXPECT_EQ(solution.rows(), 5U);
    EXPECT_EQ(solution.columns(), 0U);
}

TEST(Lu, AStopEndsTheWorkBeforeTheSolveReturns) {
    // Far too large to end before the token is raised: a solve that was stopped leaves no work running anywhere.
    const std::size_t n = 2400;
    const Matrix<c64> matrix = needing_interchanges<c64>(n);
    const Matrix<c64> right_sides(uneven_sources(n, 4));
    const StopToken stop;
    std::jthread raiser([stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.raise();
    });
    const Result<Matrix<c64>> solution = with_stop_token(stop, [&] { return solve_system(matrix, right_sides); });
    ASSERT_FALSE(solution);
    EXPECT_EQ(solution.error(), cancelled_text);
    EXPECT_EQ(std::ranges::count(testing_support::thread_names(), "abandonable"), 0);
}

TEST(RightSides, FromTheOperatorSkipWhatNoSourceDrives) {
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
