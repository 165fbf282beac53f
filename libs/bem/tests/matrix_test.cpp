#include "bem/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace korvel::bem {
namespace {

std::size_t mapping_count() {
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

TEST(Matrix, LargeMatricesStartAtZeroHoldEveryEntryAndGiveAllTheirPagesBack) {
    // 2,501 × 1,000 complex doubles: 40 MB, past what the allocator keeps, and not a whole number of huge pages.
    constexpr std::size_t rows = 2501, columns = 1000;
    std::size_t before = 0;
    for (int round = 0; round < 4; ++round) {
        if (round == 1) // After the first round has set up what the allocator keeps.
            before = mapping_count();
        Matrix<c64> matrix(rows, columns);
        EXPECT_EQ(matrix(0, 0), 0.0);
        EXPECT_EQ(matrix(rows - 1, columns - 1), 0.0);
        for (std::size_t column = 0; column < columns; ++column)
            matrix(rows - 1 - column % rows, column) = c64(column, round);
        const Matrix<c64> copy = matrix;
        EXPECT_EQ(copy, matrix);
        EXPECT_EQ(copy(rows - 1, 0), c64(0, round));
        EXPECT_EQ(copy(rows - 1 - 999, 999), c64(999, round));
        const Matrix<c32> single(matrix);
        EXPECT_EQ(single(rows - 1 - 500, 500), c32(500.0F, static_cast<float>(round)));
    }
    EXPECT_EQ(mapping_count(), before);
}

TEST(Matrix, StartsAtZeroInStorageThatHeldOtherValues) {
    // Below and above the size from which a matrix gets pages of its own.
    for (const std::size_t rows : {7, 300, 1500}) {
        for (int round = 0; round < 3; ++round) {
            Matrix<c64> matrix(rows, rows);
            ASSERT_TRUE(std::ranges::all_of(matrix.values(), [](c64 value) { return value == 0.0; })) << rows;
            std::ranges::fill(matrix.values(), c64(1.0, -1.0));
        }
    }
}

} // namespace
} // namespace korvel::bem
