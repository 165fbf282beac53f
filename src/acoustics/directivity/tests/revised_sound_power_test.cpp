#include "acoustics/directivity/revised_sound_power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double fs = 48'000.0;

/// A curve of one magnitude at every frequency.
dsp::Curve flat(double magnitude) {
    return {{10.0, magnitude}, {24'000.0, magnitude}};
}

/// A monopole measured every 90° in the horizontal orbit: the same everywhere.
struct Monopole {
    dsp::Curve magnitude = flat(1.0);
    std::vector<double> ir = std::vector<double>(512);
    Monopole() { ir[100] = 1.0; }

    RevisedWay way(const Vec3& position_m) const {
        RevisedWay way{.position_m = position_m, .on_axis_ir = ir};
        for (const double angle : {0.0, 90.0, 180.0, -90.0})
            way.curves.push_back({angle, 0.0, magnitude});
        return way;
    }
};

TEST(RevisedSoundPower, TwoMonopolesAddAsTheirDistanceSays) {
    constexpr double spacing_m = 0.17;
    const Monopole monopole;
    const std::array one{monopole.way({0, 0, 0})};
    const std::array two{monopole.way({0, spacing_m / 2, 0}), monopole.way({0, -spacing_m / 2, 0})};
    const auto alone = compute_sound_power_revised(one, fs);
    const auto together = compute_sound_power_revised(two, fs);
    ASSERT_TRUE(alone && together);
    ASSERT_EQ(alone->size(), together->size());
    for (std::size_t k = 0; k < alone->size(); ++k) {
        const double f = (*alone)[k].freq_hz;
        if (f < 100.0 || f > 10'000.0)
            continue;
        const double kd = 2.0 * std::numbers::pi * f / 343.0 * spacing_m;
        const double expected_db = 10.0 * std::log10(2.0 * (1.0 + std::sin(kd) / kd));
        EXPECT_NEAR(10.0 * std::log10((*together)[k].value / (*alone)[k].value), expected_db, 0.1) << f;
    }
}

TEST(RevisedSoundPower, TheModelReadsBetweenTheOrbits) {
    // A driver that radiates forward: 1 on axis, 0.5 at ±90° and nothing behind, in both orbits alike.
    const dsp::Curve on_axis = flat(1.0), side = flat(0.5), behind = flat(0.0);
    std::vector<OrbitCurve> curves{{0, 0, on_axis},  {90, 0, side}, {-90, 0, side},
                                   {180, 0, behind}, {0, 90, side}, {0, -90, side}};
    const std::array grid{100.0, 1000.0};
    const auto model = RevisedSoundPowerModel::build(curves, grid);
    ASSERT_TRUE(model);
    const auto at = [&](const Vec3& direction) { return model->power(0, model->weights_of(direction)); };
    EXPECT_DOUBLE_EQ(at({0, 0, 1}), 1.0);
    EXPECT_DOUBLE_EQ(at({1, 0, 0}), 0.25);
    EXPECT_DOUBLE_EQ(at({0, -1, 0}), 0.25);
    EXPECT_NEAR(at({std::sqrt(0.5), std::sqrt(0.5), 0}), 0.25, 1e-12);
    EXPECT_NEAR(at({0, 0, -1}), 0.0, 1e-12);
    // Linear in power between 0° and 90°, and in power over the sphere: the mean of 1 - 3/4 sin² for the front half
    // and (1/4) cos² for the back half, by the angle from the axis.
    const double mean = model->mean_power(sound_power_directions())[0];
    EXPECT_GT(mean, 0.2);
    EXPECT_LT(mean, 0.5);

    EXPECT_FALSE(RevisedSoundPowerModel::build(std::span(curves).subspan(1), grid)) << "no on-axis measurement";
}

TEST(RevisedSoundPower, TheGridHas48PointsPerOctave) {
    const auto grid = revised_grid(20.0, 20'000.0);
    EXPECT_DOUBLE_EQ(grid.front(), 20.0);
    EXPECT_NEAR(grid[48], 40.0, 1e-9);
    EXPECT_LE(grid.back(), 20'000.0);
    EXPECT_EQ(grid.size(), static_cast<std::size_t>(std::floor(48 * std::log2(1000.0))) + 1);
    EXPECT_EQ(revised_grid(5.0, 10.0).size(), 0u);
}

} // namespace
} // namespace korvel::acoustics
