#include "acoustics/room/mode_significance.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace korvel::acoustics {
namespace {

TEST(ModeSignificance, TheLeastRatioHasTheClosedFormsOfOneAndTwoReferencePoles) {
    // One cell: P = 1 / (1 + T), its capture is the mean. Two cells, the larger: P = 2 / ((2 + T)(1 + T)), and the
    // larger of two captures is on average 1.5 times their mean.
    for (const double p : {1e-2, 1e-4}) {
        EXPECT_NEAR(least_over_noise(1, p), 1.0 / p - 1.0, 1e-6 / p) << p;
        EXPECT_NEAR(least_over_noise(2, p), 1.5 * (std::sqrt(1.0 + 8.0 / p) - 3.0) / 2.0, 1e-6 / p) << p;
    }
    for (std::size_t cells = 2; cells <= mode_reference_poles; ++cells)
        EXPECT_LT(least_over_noise(cells, 1e-4), least_over_noise(cells - 1, 1e-4)) << cells;
}

TEST(ModeSignificance, APoleTakesTheWholeEnergyOfItsOwnOscillationAndNoneOfAFarOne) {
    // 60 Hz at 1 kHz, T60 0.5 s: r = 10^(-3 / 500).
    const double r = std::pow(10.0, -3.0 / 500.0);
    const double w = 2.0 * std::numbers::pi * 60.0 / 1000.0;
    dsp::Signal x(1000);
    double energy = 0.0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        x[t] = 0.7 * std::pow(r, static_cast<double>(t)) * std::cos(w * static_cast<double>(t) + 0.9);
        energy += x[t] * x[t];
    }
    const std::vector<dsp::Signal> signals{x, x};
    EXPECT_NEAR(captured_energy(signals, std::polar(r, w)) / (2.0 * energy), 1.0, 0.01);
    EXPECT_LT(captured_energy(signals, std::polar(r, 3.0 * w)), 0.01 * energy);
}

TEST(ModeSignificance, NoisePassesWithTheChosenProbability) {
    // Captures of Gaussian noise are exponential: a pole of noise against 16 reference poles of noise, drawn.
    constexpr double p = 0.01;
    constexpr std::size_t draws = 200000;
    constexpr std::size_t rank = 12; // three quarters of 16
    double rank_over_mean = 0.0;
    for (std::size_t i = 0; i < rank; ++i)
        rank_over_mean += 1.0 / static_cast<double>(16 - i);
    const double least = least_over_noise(16, p);
    std::mt19937_64 random(11);
    std::exponential_distribution<double> capture;
    std::size_t passed = 0;
    std::array<double, 16> reference{};
    for (std::size_t draw = 0; draw < draws; ++draw) {
        for (double& cell : reference)
            cell = capture(random);
        std::ranges::nth_element(reference, reference.begin() + rank - 1);
        passed += capture(random) > least * reference[rank - 1] / rank_over_mean ? 1 : 0;
    }
    // 2000 expected, with a standard deviation of 45.
    EXPECT_NEAR(static_cast<double>(passed), p * draws, 200.0);
}

} // namespace
} // namespace korvel::acoustics
