#include "acoustics/splice/prediction.h"
#include "app/splice/level_matching.h"
#include "app/splice/tests/support/vented_box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

using project::SpliceProject;

constexpr double tuning_hz = 50.0;
constexpr double rate = fixtures::vented_box_rate;

SpliceProject vented_box() {
    return fixtures::vented_box_splice(tuning_hz);
}

/// A well-measured vent stays where it is, in any band below the tuning: below it the cone's curve falls toward its
/// notch at the tuning while the port's rises to its peak, so that their plain levels differ by up to 9 dB where
/// their shapes agree.
TEST(SpliceAutoMatch, AWellMeasuredVentOfAVentedBoxKeepsItsLevel) {
    const std::vector<std::pair<double, double>> bands{{10, 40}, {10, 25}, {5, 15}, {20, 45}, {30, 45}, {15, 30}};
    for (const auto& [low_hz, high_hz] : bands) {
        SpliceProject splice = vented_box();
        splice.level_match_low_hz = low_hz;
        splice.level_match_high_hz = high_hz;
        ASSERT_TRUE(auto_match_port_levels(splice)) << low_hz << " to " << high_hz << " Hz";
        EXPECT_NEAR(splice.elements[1].level_gain_db, 0.0, 0.5) << low_hz << " to " << high_hz << " Hz";
        EXPECT_EQ(splice.elements[0].level_gain_db, 0.0);
    }

    // A vent that reads 6 dB low, as a wrong Sd makes it, is brought back.
    SpliceProject quiet = vented_box();
    quiet.elements[1].level_gain_db = -6.0;
    ASSERT_TRUE(auto_match_port_levels(quiet));
    EXPECT_NEAR(quiet.elements[1].level_gain_db, 0.0, 0.5);
}

/// With the vent matched, the predicted sum falls as the box's net flow does below the tuning, 24 dB an octave: what
/// is left of two flows that cancel but for a few per cent.
TEST(SpliceAutoMatch, ThePredictedSumOfTheMatchedBoxFallsAtTwentyFourDecibelsAnOctave) {
    SpliceProject splice = vented_box();
    splice.level_match_low_hz = 10;
    splice.level_match_high_hz = 40;
    ASSERT_TRUE(auto_match_port_levels(splice));
    // The microphone 1 m away, level with the middle of the cone and the port, hears both from one distance.
    splice.far_field_ref = project::FarFieldReference{project::EnclosureFace::Front, 1000.0, 0.0, -85.0};
    const dsp::ResponseCurve far = acoustics::predict_far_field(splice, splice.geometry, false, 0.0, 0.0);
    ASSERT_EQ(far.size(), 65'537u);
    const auto db_at = [&](double f) {
        return 20.0 * std::log10(far[static_cast<std::size_t>(std::round(f * 131'072.0 / rate))].magnitude);
    };
    // Two and three octaves under the tuning, where the net flow is 30 dB under the cone's and the port's and the
    // baffle step of this wide front (some 40 Hz) has not begun.
    const double low_hz = tuning_hz / 8.0;
    EXPECT_NEAR(db_at(2.0 * low_hz) - db_at(low_hz), 24.0, 1.0);
}

} // namespace
} // namespace korvel::app
