#include "app/measurements/sweep_rules.h"
#include "base/format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

/// The level of a vented box's response below its tuning, taken as a fourth-order Butterworth high-pass there.
double box_level_db(double freq_hz, double tuning_hz) {
    return -10.0 * std::log10(1.0 + std::pow(tuning_hz / freq_hz, 8.0));
}

// The near-field hint asks for a sweep that starts well below the tuning, so that the box's slope below it is captured:
// it is a warning only for a start where a box at the lowest tuning has not yet fallen 24 dB.
TEST(SweepStartHint, WarnsOnlyWhereABoxAtTheLowestTuningHasNotFallenAnOctaveOfItsSlope) {
    for (double start_hz = sweep_start_range_hz.min; start_hz <= 200.0; start_hz *= 1.01) {
        const double level_db = box_level_db(start_hz, lowest_enclosure_tuning_hz);
        if (std::abs(level_db + 24.0) < 0.2)
            continue; // An octave under the tuning is 24.1 dB down: the two words part only there.
        const bool fallen = level_db <= -24.0;
        EXPECT_EQ(sweep_starts_below_any_tuning(start_hz), fallen) << sformat("{:.3} Hz", start_hz);
    }
    EXPECT_TRUE(sweep_starts_below_any_tuning(1.0)) << "the lowest start of a sweep";
    EXPECT_TRUE(sweep_starts_below_any_tuning(5.0));
    EXPECT_FALSE(sweep_starts_below_any_tuning(5.1));
    EXPECT_FALSE(sweep_starts_below_any_tuning(20.0)) << "the Audio settings' usual start";
}

} // namespace
} // namespace korvel::app
