#include "app/distortion_ir.h"
#include "app/filters/auto_eq_rules.h"
#include "app/measurements/sweep_rules.h"
#include "app/splice/splice_edits.h"
#include "base/format.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

namespace korvel::app {
namespace {

struct NamedEnds {
    std::string_view name;
    OrderedEnds ends;
};

/// Every rule that keeps a pair of ends in order, with a time window of a capture 50 ms long.
const NamedEnds every_rule[] = {
    {"Auto EQ Q", auto_eq_q_ends},
    {"Auto EQ frequencies", auto_eq_frequency_ends},
    {"level matching band", level_match_ends},
    {"harmonic window", harmonic_window_ends},
    {"time window", time_window_ends({0, 50})},
    {"sweep at 44.1 kHz", sweep_frequency_ends(sweep_start_range_hz, sweep_top_hz(44'100))},
    {"sweep at 8 kHz", sweep_frequency_ends(sweep_start_range_hz, sweep_top_hz(8'000))},
    {"default sweep", default_sweep_frequency_ends()},
};

/// A value from below the lowest bound to above the highest, often one of the bounds or the other end itself.
double any_value(std::mt19937& random, const OrderedEnds& ends, double low, double high) {
    const double least = ends.low_bounds.min, most = ends.high_bounds.max;
    const double span = most - least;
    switch (std::uniform_int_distribution(0, 5)(random)) {
    case 0: return least;
    case 1: return most;
    case 2: return low;
    case 3: return high;
    default: return std::uniform_real_distribution(least - span / 4, most + span / 4)(random);
    }
}

/// Whatever is set, in whatever order, both ends stay within their bounds and the gap (or the ratio) apart; the end set
/// takes the value where the bounds let it, the other moves only when it is in the way, and only as far as the gap.
TEST(OrderedEnds, EveryRuleKeepsItsPairInOrderWhateverIsSet) {
    std::mt19937 random(75);
    for (const auto& [name, ends] : every_rule) {
        SCOPED_TRACE(name);
        double low = ends.low_bounds.min;
        double high = ends.high_bounds.max;
        for (int step = 0; step < 2000; ++step) {
            const bool sets_low = std::bernoulli_distribution(0.5)(random);
            const double value = any_value(random, ends, low, high);
            const double low_before = low, high_before = high;
            SCOPED_TRACE(sformat("{} {} on [{}, {}]", sets_low ? "low" : "high", value, low, high));
            if (sets_low) {
                ends.set_low(low, high, value);
                EXPECT_EQ(low, ends.low_bounds.clamp(min_of(value, ends.most_low(ends.high_bounds.max))));
                EXPECT_EQ(high, max_of(high_before, ends.least_high(low)));
            } else {
                ends.set_high(low, high, value);
                EXPECT_EQ(high, ends.high_bounds.clamp(max_of(value, ends.least_high(ends.low_bounds.min))));
                EXPECT_EQ(low, min_of(low_before, ends.most_low(high)));
            }
            ASSERT_TRUE(ends.low_bounds.contains(low));
            ASSERT_TRUE(ends.high_bounds.contains(high));
            ASSERT_TRUE(ends.hold(low, high));
        }
    }
}

TEST(OrderedEnds, ARefusalNamesBothEndsAsGiven) {
    EXPECT_EQ(auto_eq_q_ends.refusal("q_min", 5, "q_max", 2), "q_min (5) must not be above q_max (2).");
    EXPECT_EQ(harmonic_window_ends.refusal("start_ms", 3.5, "stop_ms", 3.5, " ms"),
              "start_ms (3.5 ms) must be at least 0.01 ms below stop_ms (3.5 ms).");
    EXPECT_TRUE(level_match_ends.hold(40, 40)) << "a band of one frequency, as the window's High allows";
    EXPECT_FALSE(time_window_ends({0, 10}).hold(4, 4)) << "an empty window";
    const OrderedEnds sweep = sweep_frequency_ends(sweep_start_range_hz, 20'000);
    EXPECT_EQ(sweep.refusal("sweep_start_hz", 1000, "sweep_end_hz", 1200, " Hz"),
              "sweep_end_hz (1200 Hz) must be at least 1.4142 times sweep_start_hz (1000 Hz): 1414.21 Hz.");
    EXPECT_TRUE(sweep.hold(1000, 1000 * std::numbers::sqrt2)) << "half an octave";
    EXPECT_FALSE(sweep.hold(1000, 1414)) << "a little less";
}

} // namespace
} // namespace korvel::app
