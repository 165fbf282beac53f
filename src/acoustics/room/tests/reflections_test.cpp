#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"

#include <gmock/gmock.h>

namespace korvel::acoustics {
namespace {

constexpr std::uint32_t rate = 48000;

TEST(RoomReflections, EchoShowsInTheCepstrumAndEndsTheReflectionFreeZone) {
    std::vector<double> ir(rate / 2);
    ir[480] = 1.0;
    ir[480 + 144] = 0.5; // 3 ms later
    const RoomAnalysis analysis = compute_room_analysis(std::vector{RoomPosition{"Seat", Samples(ir), 0, rate}});

    ASSERT_TRUE(analysis.cepstrum);
    const std::vector<CepstrumPeak> peaks = cepstrum_reflections(*analysis.cepstrum, 0.0003, 0.05, 0.1);
    ASSERT_FALSE(peaks.empty());
    EXPECT_NEAR(peaks[0].delay_s, 0.003, 1e-9);
    EXPECT_NEAR(peaks[0].delay_s * 343.0, 1.03, 0.005);
    EXPECT_NEAR(peaks[0].level, 0.5, 0.01);
    // The echo of the echo, a quarter, comes back inverted at twice the delay.
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(peaks[1].delay_s, 0.006, 1e-9);
    EXPECT_NEAR(peaks[1].level, -0.125, 0.01);

    const std::optional<Reflection>& first = analysis.positions[0].first_reflection;
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->delay_s, 0.003, 1e-9);
    EXPECT_NEAR(first->level_db, -6.02, 0.05);
}

TEST(RoomReflections, WeakOrLateEchoesLeaveTheZoneFree) {
    for (const auto& [delay, level] : {std::pair(144, 0.05), std::pair(1200, 0.5)}) { // -26 dB; 25 ms
        std::vector<double> ir(rate / 2);
        ir[480] = 1.0;
        ir[480 + delay] = level;
        EXPECT_FALSE(first_reflection(ir, 480, rate)) << delay;
    }
    EXPECT_FALSE(response_cepstrum(std::vector<double>(2000, 0.0), 0, rate)); // 42 ms
}

TEST(RoomReflections, PeakIndicesTakeThePlateauEnd) {
    const std::vector<double> c{0.0, 0.3, 0.2, 0.2, 0.25, 0.25, 0.1, -0.4, 0.0, 0.12, 0.12};
    EXPECT_THAT(cepstrum_peak_indices(c, 1, 9, 0.1), testing::ElementsAre(1, 5, 7));
    EXPECT_THAT(cepstrum_peak_indices(c, 1, 9, 0.3), testing::ElementsAre(1, 7));
    EXPECT_TRUE(cepstrum_peak_indices(c, 6, 5, 0.1).empty());

    const Cepstrum cepstrum{c, 0.001};
    EXPECT_THAT(cepstrum_reflections(cepstrum, 0.0, 1.0, 0.1),
                testing::ElementsAre(CepstrumPeak{0.007, -0.4}, CepstrumPeak{0.001, 0.3}, CepstrumPeak{0.005, 0.25}));
}

} // namespace
} // namespace korvel::acoustics
