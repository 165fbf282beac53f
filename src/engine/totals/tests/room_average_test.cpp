#include "dsp/signal/levels.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "engine/tests/support/loudspeakers.h"
#include "engine/totals/room_average.h"

#include <gmock/gmock.h>

#include <random>

namespace korvel::engine {
namespace {

using namespace fixtures;

constexpr std::size_t length = 16384;

/// Seats at different distances, each with reflections of its own, hearing a source through these sections.
std::vector<dsp::Signal> seats(std::size_t count, std::size_t nearest, dsp::CascadeView source, double reflection) {
    std::mt19937 random(7);
    std::vector<dsp::Signal> irs;
    for (std::size_t seat = 0; seat < count; ++seat) {
        const std::size_t arrival = nearest + 53 * seat;
        dsp::Signal ir = pulse(arrival, 1.0, length);
        for (int i = 0; i < 8; ++i)
            ir[arrival + 100 + random() % 2000] += (random() % 2 ? reflection : -reflection) * (1.0 - 0.1 * i);
        irs.push_back(dsp::sosfilt(ir, source));
    }
    return irs;
}

std::vector<dsp::SignalView> views(const std::vector<dsp::Signal>& irs) {
    return {irs.begin(), irs.end()};
}

/// The group delay that `ir` has beyond that of `reference`, in seconds.
double extra_delay_s(dsp::SignalView ir, dsp::SignalView reference, double freq_hz) {
    return value_at(dsp::ir_group_delay_curve(ir, rate, 0), freq_hz) -
           value_at(dsp::ir_group_delay_curve(reference, rate, 0), freq_hz);
}

void expect_same_magnitude(dsp::SignalView ir, dsp::SignalView reference) {
    const dsp::Curve actual = dsp::magnitude_spectrum(ir, rate, 0);
    const dsp::Curve expected = dsp::magnitude_spectrum(reference, rate, 0);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        ASSERT_NEAR(dsp::amplitude_to_db(actual[k].value / expected[k].value), 0.0, 0.1) << actual[k].freq_hz;
}

TEST(RoomAverage, ThePowerAverageIsAtMinimumPhaseAndPeaksWithTheFirstArrival) {
    dsp::Signal maximum_phase = pulse(40, 1.0, 100);
    maximum_phase[39] = 0.5;
    const dsp::Signal average = average_room_power(views({maximum_phase, maximum_phase}), rate);
    ASSERT_EQ(average.size(), 100u);
    EXPECT_THAT(std::span(average).subspan(39, 3), testing::Pointwise(testing::DoubleNear(1e-9), {0.0, 1.0, 0.5}));

    const dsp::Signal mixed = average_room_power(views({pulse(70, 3.0, 100), pulse(20, -4.0, 300)}), rate);
    ASSERT_EQ(mixed.size(), 300u);
    EXPECT_NEAR(mixed[20], std::sqrt(12.5), 1e-9);
}

TEST(RoomAverage, KeepsAnAllPassThatThePositionsShare) {
    struct Case {
        std::size_t seats, nearest;
        double q, reflection;
    };
    for (const Case& c : {Case{6, 300, 0.707, 0.25}, {2, 0, 0.707, 0.2}, {9, 300, 2.0, 0.3}, {12, 20, 1.0, 0.4}}) {
        SCOPED_TRACE(c.seats);
        const dsp::Cascade allpass{dsp::allpass2_biquad(80.0, c.q, rate)};
        const std::vector<dsp::Signal> irs = seats(c.seats, c.nearest, allpass, c.reflection);
        const dsp::Signal shared = room_shared_phase_average(views(irs), rate);
        const dsp::Signal power = average_room_power(views(irs), rate);
        const dsp::Curve expected = dsp::ir_group_delay_curve(dsp::sosfilt(pulse(0, 1.0, length), allpass), rate, 0);
        for (const double freq_hz : {63.0, 71.0, 80.0, 90.0, 100.0})
            EXPECT_NEAR(extra_delay_s(shared, power, freq_hz) / value_at(expected, freq_hz), 1.0, 0.15) << freq_hz;
        expect_same_magnitude(shared, power);
        EXPECT_EQ(dsp::first_peak_index(shared), c.nearest);
    }
}

TEST(RoomAverage, StaysAtMinimumPhaseWhereThePositionsDisagree) {
    std::vector<dsp::Signal> irs;
    const dsp::BiquadCoeffs common = dsp::allpass2_biquad(80.0, 0.707, rate);
    for (std::size_t seat = 0; seat < 8; ++seat) {
        dsp::Cascade source{common};
        for (std::size_t i = 0; i < 6; ++i)
            source.push_back(dsp::allpass2_biquad(
                1000.0 * std::exp2(0.4 * static_cast<double>(i) + 0.05 * static_cast<double>(seat)), 12.0, rate));
        irs.push_back(dsp::sosfilt(pulse(10 + 40 * seat, 1.0, length), source));
    }
    const dsp::Signal shared = room_shared_phase_average(views(irs), rate);
    const dsp::Signal power = average_room_power(views(irs), rate);
    EXPECT_GT(extra_delay_s(shared, power, 80.0), 0.005);
    // Each seat lags by 7.6 ms at its first all-pass, and by 1.9 ms at its last.
    for (double freq_hz = 1000.0; freq_hz < 5000.0; freq_hz *= 1.05)
        EXPECT_NEAR(extra_delay_s(shared, power, freq_hz), 0.0, 0.001) << freq_hz;
    expect_same_magnitude(shared, power);
}

TEST(RoomAverage, KeepsASharedPolarityAndSurvivesDegenerateResponses) {
    EXPECT_NEAR(room_shared_phase_average(views({pulse(30, -1.0), pulse(50, -1.0)}), rate)[30], -1.0, 1e-6);
    for (const std::vector<dsp::Signal>& irs : std::vector<std::vector<dsp::Signal>>{
             {{1.0}, {0.5}}, {dsp::Signal(64), dsp::Signal(64)}, {pulse(5, 1.0, 64), {}}, {{}, {}}}) {
        const dsp::Signal average = room_shared_phase_average(views(irs), rate);
        EXPECT_EQ(average.size(), irs[0].size());
        EXPECT_TRUE(dsp::all_finite(average));
    }
}

} // namespace
} // namespace korvel::engine
