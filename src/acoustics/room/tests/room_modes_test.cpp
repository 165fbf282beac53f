#include "acoustics/room/room_analysis.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

namespace korvel::acoustics {
namespace {

constexpr std::uint32_t rate = 48000;

struct Mode {
    double freq_hz;
    double t60_s;
};

TEST(RoomModes, MultichannelFitFindsEachModeAndItsDecay) {
    const std::array modes{Mode{42.9, 0.9}, Mode{57.2, 0.5}, Mode{85.8, 0.7}};
    const std::array<std::array<double, 3>, 4> gains{
        {{1.0, 0.6, 0.3}, {0.4, -1.0, 0.7}, {-0.8, 0.3, 1.0}, {0.5, 0.9, -0.2}}};
    std::mt19937 random(5);
    std::normal_distribution<double> gauss;
    std::vector<RoomPosition> positions;
    for (std::size_t p = 0; p < gains.size(); ++p) {
        std::vector<double> ir(2 * rate);
        for (std::size_t i = 0; i < ir.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            for (std::size_t m = 0; m < modes.size(); ++m)
                ir[i] += gains[p][m] * std::exp(-3.0 * std::numbers::ln10 * t / modes[m].t60_s) *
                         std::sin(2.0 * std::numbers::pi * modes[m].freq_hz * t + 0.3 * static_cast<double>(m + p));
            ir[i] += 1e-3 * gauss(random);
        }
        positions.push_back({"Seat", Samples(ir), p, rate});
    }
    const RoomAnalysis analysis = compute_room_analysis(positions);
    for (const Mode& mode : modes) {
        const auto found = std::ranges::min_element(
            analysis.modes, {}, [&](const RoomMode& fitted) { return std::abs(fitted.freq_hz - mode.freq_hz); });
        ASSERT_NE(found, analysis.modes.end());
        EXPECT_NEAR(found->freq_hz, mode.freq_hz, 0.2);
        EXPECT_NEAR(found->t60_s / mode.t60_s, 1.0, 0.05) << mode.freq_hz;
        EXPECT_GT(found->level_db, -20.0);
    }
    EXPECT_TRUE(std::ranges::is_sorted(analysis.modes, {}, &RoomMode::freq_hz));
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

/// Noise that decays exponentially over a steady floor 80 dB down: a diffuse decay without a resonance.
std::vector<double> noise_decay(double t60_s, double length_s, std::uint32_t fs, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> ir(static_cast<std::size_t>(length_s * fs));
    ir[0] = 1.0;
    for (std::size_t i = 1; i < ir.size(); ++i)
        ir[i] =
            0.05 * gauss(random) * (std::exp(-3.0 * std::numbers::ln10 * static_cast<double>(i) / fs / t60_s) + 1e-4);
    return ir;
}

TEST(RoomModes, NoiseDecaysGiveNoMode) {
    for (const double t60 : {0.14, 0.25, 0.4, 1.0, 3.0})
        for (const unsigned seed : {1U, 2U, 3U}) {
            const std::vector<RoomPosition> positions{{"Seat", Samples(noise_decay(t60, 2.0, rate, seed)), 0, rate}};
            EXPECT_THAT(compute_room_analysis(positions).modes, testing::IsEmpty()) << t60 << " s, seed " << seed;
        }
}

TEST(RoomModes, TrueModesOverNoiseKeepTheirRelativeLevels) {
    const std::array modes{Mode{40.0, 0.8}, Mode{71.0, 0.6}, Mode{113.0, 0.5}};
    const std::array amplitudes{1.0, 0.5, 0.3};
    std::vector<double> ir = noise_decay(0.5, 2.0, rate, 7);
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        for (std::size_t m = 0; m < modes.size(); ++m)
            ir[i] += amplitudes[m] * std::exp(-3.0 * std::numbers::ln10 * t / modes[m].t60_s) *
                     std::sin(2.0 * std::numbers::pi * modes[m].freq_hz * t + 0.5);
    }
    const std::vector<RoomPosition> positions{{"Seat", Samples(ir), 0, rate}};
    const RoomAnalysis analysis = compute_room_analysis(positions);
    ASSERT_EQ(analysis.modes.size(), modes.size());
    // Each level is read 30 ms after the direct sound, where the modes have decayed by their own rates.
    const auto level_at_fit = [&](std::size_t m) {
        return 20.0 * std::log10(amplitudes[m]) - 60.0 * 0.03 / modes[m].t60_s;
    };
    for (std::size_t m = 0; m < modes.size(); ++m) {
        EXPECT_NEAR(analysis.modes[m].freq_hz, modes[m].freq_hz, 0.2);
        EXPECT_NEAR(analysis.modes[m].t60_s / modes[m].t60_s, 1.0, 0.05);
        EXPECT_NEAR(analysis.modes[m].level_db, level_at_fit(m) - level_at_fit(0), 0.5) << modes[m].freq_hz;
    }
}

} // namespace
} // namespace korvel::acoustics
