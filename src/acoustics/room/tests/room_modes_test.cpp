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
