#include "dsp/signal/sample_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace korvel::dsp {
namespace {

/// A decaying tone rounded to the codes of a 16-bit file at `peak` re full scale, then scaled by `gain`, and stored as
/// single-precision floats where `single`.
std::vector<double> rounded_decay(double peak, double gain, bool single) {
    std::vector<double> samples(48'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 48'000.0;
        const double x = peak * std::exp(-20.0 * t) * std::sin(2.0 * std::numbers::pi * 211.0 * t);
        const double scaled = std::round(x * 32'768.0) / 32'768.0 * gain;
        samples[i] = single ? static_cast<double>(static_cast<float>(scaled)) : scaled;
    }
    return samples;
}

/// Rounded samples lie on their codes whatever gain scaled them, to the precision they are stored in; samples that
/// were never rounded, or too few values to show a grid, lie on none.
TEST(SampleGrid, IsTheStepOfTheCodesAGainScaledTo) {
    for (const bool single : {true, false})
        for (const double peak : {0.9, 0.01, 0.001})
            for (const double gain : {1.0, 0.9, std::sqrt(0.5), 1.0 / 0.9, 37.3}) {
                const std::optional<double> step = sample_grid_step(rounded_decay(peak, gain, single));
                ASSERT_TRUE(step) << single << " " << peak << " " << gain;
                EXPECT_NEAR(*step * 32'768.0 / gain, 1.0, 1e-6) << single << " " << peak << " " << gain;
            }

    std::mt19937 engine(3);
    std::normal_distribution<double> gauss(0.0, 0.1);
    std::vector<double> noise(48'000);
    for (double& x : noise)
        x = static_cast<double>(static_cast<float>(gauss(engine)));
    EXPECT_FALSE(sample_grid_step(noise));
    // Unrounded doubles: their least difference lies far under every sample.
    for (double& x : noise)
        x = gauss(engine);
    EXPECT_FALSE(sample_grid_step(noise));

    std::vector<double> square(4'800);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 == 0 ? 0.37 : -0.37;
    EXPECT_FALSE(sample_grid_step(square));

    std::vector<double> offset = rounded_decay(0.5, 0.9, false);
    for (double& x : offset)
        x += std::numbers::pi / 10.0 / 32'768.0;
    EXPECT_FALSE(sample_grid_step(offset));
    EXPECT_FALSE(sample_grid_step(std::vector<double>(100, 0.0)));
}

} // namespace
} // namespace korvel::dsp
