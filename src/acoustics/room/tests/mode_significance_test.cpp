#include "acoustics/room/mode_significance.h"

#include "dsp/signal/units.h"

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

TEST(ModeSignificance, TheNoisesCaptureFallsAsTheNoiseDecays) {
    // A pole of T60 0.6 s at 60 Hz, 1 kHz, over noise that decays with T60 0.3 s, and over a steady noise: from 0.1 s
    // on, what the pole takes of the decaying noise is 20 dB down, of the steady one as much as over all samples; its
    // mean capture of white noise is twice the variance (a plane of two dimensions).
    const double r = std::pow(10.0, -3.0 / 600.0);
    const std::complex<double> pole = std::polar(r, 2.0 * std::numbers::pi * 60.0 / 1000.0);
    std::mt19937 random(3);
    std::normal_distribution<double> gauss;
    std::vector<dsp::Signal> decaying(8, dsp::Signal(1000)), steady(8, dsp::Signal(1000));
    for (std::size_t c = 0; c < decaying.size(); ++c)
        for (std::size_t t = 0; t < 1000; ++t) {
            decaying[c][t] = std::pow(10.0, -3.0 * static_cast<double>(t) / 300.0) * gauss(random);
            steady[c][t] = gauss(random);
        }
    const auto from_100_ms = [](const std::vector<dsp::Signal>& signals) {
        std::vector<dsp::Signal> out;
        for (const dsp::Signal& x : signals)
            out.emplace_back(x.begin() + 100, x.end());
        return out;
    };
    const auto capture = [&](const std::vector<dsp::Signal>& noise) {
        return mode_significance(1.0, pole, 1000.0, noise, 300.0, 1e-4).noise_capture;
    };
    EXPECT_NEAR(dsp::power_to_db(capture(decaying) / capture(from_100_ms(decaying))), 20.0, 1.5);
    EXPECT_NEAR(dsp::power_to_db(capture(steady) / capture(from_100_ms(steady))), 0.0, 1.5);
    EXPECT_NEAR(capture(steady) / (2.0 * static_cast<double>(steady.size())), 1.0, 0.2);
}

} // namespace
} // namespace korvel::acoustics
