#include "base/numeric.h"
#include "base/samples.h"

#include <gmock/gmock.h>

namespace korvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Numeric, ConversionsAreDefinedForEveryInput) {
    EXPECT_EQ(saturate_cast<int>(nan), 0);
    EXPECT_EQ(saturate_cast<std::int64_t>(0x1p63), INT64_MAX);
    EXPECT_EQ(saturate_cast<std::size_t>(-1.0), 0U);
    EXPECT_EQ(saturate_cast<std::int16_t>(-40000), -32768);
    EXPECT_EQ(round_to<int>(-2.5), -3);
    EXPECT_EQ(saturating_add<std::uint8_t>(200, 100), 255);
    EXPECT_EQ(clamp_to(5.0, 3.0, 1.0), 1.0);
    EXPECT_EQ(next_power_of_two(SIZE_MAX), std::size_t{1} << 63);
}

TEST(Numeric, ComparisonsSkipOrOrderNan) {
    EXPECT_EQ(min_of(nan, 1.0), 1.0);
    EXPECT_EQ(max_of(1.0, nan), 1.0);

    std::vector values{nan, 2.0, -3.0, 3.0, 0.0, -0.0};
    EXPECT_EQ(first_argmax(values, absolute), 2U);
    EXPECT_EQ(last_argmax(values, absolute), 3U);
    EXPECT_EQ(first_argmax(std::vector{nan}), std::nullopt);

    total_sort(values);
    EXPECT_THAT(values, testing::ElementsAre(-3.0, 0.0, 0.0, 2.0, 3.0, testing::IsNan()));
    EXPECT_TRUE(std::signbit(values[1]));
}

TEST(Samples, CopiesShareAnIdentityThatEqualContentsDoNot) {
    const Samples original{1.0, 2.0};
    const Samples copy = original;
    const Samples twin{1.0, 2.0};
    EXPECT_EQ(copy.data(), original.data());
    EXPECT_EQ(copy.serial(), original.serial());
    EXPECT_NE(twin.serial(), original.serial());
    EXPECT_EQ(twin, original);
    EXPECT_EQ(twin.hash(), hash_samples(original));
    EXPECT_NE(Samples({2.0, 1.0}).hash(), original.hash());
}

} // namespace
} // namespace korvel
