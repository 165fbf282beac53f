#include "engine/analysis/sonogram.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

using project::SonogramNormalization;

/// A source whose level falls as cos θ at every frequency, measured every degree.
std::vector<SonogramCurve> cosine_pattern(int first_deg, int last_deg) {
    std::vector<SonogramCurve> curves;
    for (int angle = first_deg; angle <= last_deg; ++angle) {
        const double gain = std::max(std::cos(angle * std::numbers::pi / 180.0), 1e-6);
        curves.push_back({angle, {{20.0, gain}, {20000.0, gain}}});
    }
    return curves;
}

TEST(Sonogram, ContoursOfACosinePatternLieWhereItIsSixDecibelsDown) {
    const std::vector<SonogramCurve> curves = cosine_pattern(-90, 90);
    const std::optional<SonogramImage> image = render_sonogram_image(curves, {.floor_db = -60});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 800U);
    EXPECT_EQ(image->height, 181U);
    EXPECT_EQ(image->angle_min, -90.0);
    EXPECT_EQ(image->angle_max, 90.0);
    EXPECT_NEAR(image->log_freq_min, std::log10(20.0), 1e-12);
    EXPECT_NEAR(image->log_freq_max, std::log10(20000.0), 1e-12);
    const double six_db_deg = std::acos(std::pow(10.0, -6.0 / 20.0)) * 180.0 / std::numbers::pi; // 59.9°
    ASSERT_EQ(image->contours.size(), 2U);
    for (const std::vector<ContourPoint>& line : image->contours) {
        EXPECT_NEAR(line.front().log_freq, image->log_freq_min, 1e-9);
        EXPECT_NEAR(line.back().log_freq, image->log_freq_max, 1e-9);
        for (const ContourPoint& point : line)
            ASSERT_NEAR(std::abs(point.angle_deg), six_db_deg, 0.05);
    }
    // The top row is the highest angle: 90°, silent down to the floor.
    EXPECT_EQ(image->pixels.front(), level_colour(0.0));
    EXPECT_EQ(image->pixels[90 * 800], level_colour(1.0));
}

TEST(Sonogram, AnOrbitFromTheAxisIsNormalisedToItsZeroDegreeCurve) {
    // The middle row of 0° to 90° lies at 45°; the reference is the 0° curve all the same.
    const std::vector<SonogramCurve> curves = cosine_pattern(0, 90);
    for (const SonogramNormalization normalization :
         {SonogramNormalization::NormalizeTo0deg, SonogramNormalization::NormalizeToOnAxis}) {
        const std::optional<SonogramImage> image =
            render_sonogram_image(curves, {.normalization = normalization, .floor_db = -60});
        ASSERT_TRUE(image);
        const double log_1k = 3.0;
        EXPECT_NEAR(sonogram_level_at(*image, curves, -60, log_1k, 0.0), 0.0, 1e-9);
        EXPECT_NEAR(sonogram_level_at(*image, curves, -60, log_1k, 30.0),
                    20.0 * std::log10(std::cos(std::numbers::pi / 6)),
                    1e-9);                                                            // -1.25 dB
        EXPECT_EQ(image->pixels[(image->height - 1) * 800 + 400], level_colour(1.0)); // 0° is 0 dB
    }
}

TEST(Sonogram, AveragedReferenceTakesTheRowsNearestTenDegreesEitherSide) {
    const std::vector<SonogramCurve> curves = cosine_pattern(0, 180);
    const std::optional<SonogramImage> image =
        render_sonogram_image(curves, {.normalization = SonogramNormalization::NormalizeToAvgOnAxis, .floor_db = -60});
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->avg_on_axis_reference);
    // Rows 0 (0°) and 10 (10°).
    EXPECT_NEAR((*image->avg_on_axis_reference)[0], (1.0 + std::cos(std::numbers::pi / 18)) / 2, 1e-9);
}

TEST(Sonogram, LooksUpBetweenPointsAndAngles) {
    const std::vector<dsp::CurvePoint> points{{100.0, 1.0}, {200.0, 3.0}};
    for (const auto& [freq_hz, expected] : {std::pair{50.0, 1.0}, {100.0, 1.0}, {150.0, 2.0}, {400.0, 3.0}})
        EXPECT_DOUBLE_EQ(curve_value_at_frequency(points, freq_hz), expected) << freq_hz;
    EXPECT_EQ(curve_value_at_frequency({}, 100.0), 0.0);

    const std::vector<SonogramCurve> curves{{0, {{100.0, 1.0}}}, {30, {{100.0, 4.0}}}};
    EXPECT_DOUBLE_EQ(value_at_angle_and_frequency(curves, 10.0, 100.0), 2.0);
    EXPECT_DOUBLE_EQ(value_at_angle_and_frequency(curves, 30.4, 100.0), 4.0);
    EXPECT_EQ(value_at_angle_and_frequency(curves, 30.6, 100.0), 0.0);

    // Rows at -12, -10.2, -9.4 and -8 degrees: whole-degree distances 2, 0, 0 and 2.
    EXPECT_EQ(nearest_row_index(-12.0, -8.0, 6, -10.0), 2U);
    EXPECT_EQ(nearest_row_index(0.0, 180.0, 181, -10.0), 0U);
}

TEST(Sonogram, NeedsTwoAnglesAndSomeLevel) {
    EXPECT_FALSE(render_sonogram_image(cosine_pattern(0, 0), {}));
    EXPECT_FALSE(render_sonogram_image({}, {}));
    std::vector<SonogramCurve> silent{{-10, {{100.0, 0.0}, {1000.0, 0.0}}}, {10, {{100.0, 0.0}, {1000.0, 0.0}}}};
    EXPECT_FALSE(render_sonogram_image(silent, {}));
    // A narrower angle limit narrows the axis.
    const std::optional<SonogramImage> limited =
        render_sonogram_image(cosine_pattern(-90, 90), {.angle_limit_deg = 45});
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->angle_min, -45.0);
    EXPECT_EQ(limited->angle_max, 45.0);
}

} // namespace
} // namespace korvel::engine
