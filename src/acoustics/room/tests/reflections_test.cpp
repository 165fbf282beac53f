#include "acoustics/room/decay.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>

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
    EXPECT_NEAR(peaks[0].delay_s, 0.003, 1e-6);
    EXPECT_NEAR(peaks[0].delay_s * 343.0, 1.03, 0.005);
    EXPECT_NEAR(peaks[0].level, 0.5, 0.01);
    // The echo of the echo, a quarter, comes back inverted at twice the delay.
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(peaks[1].delay_s, 0.006, 1e-6);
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

TEST(RoomReflections, StrongAndInvertedCopiesAreFoundPastTheDirectSoundsLobes) {
    constexpr std::uint32_t fs = 96000;
    constexpr std::size_t onset = 960;
    constexpr std::size_t delay = 105; // 1.094 ms
    for (const double level_db : {-19.5, -15.0, -10.0, -6.0, -5.2, -3.1, -3.0, -0.9, 0.0})
        for (const double sign : {1.0, -1.0}) {
            std::vector<double> ir(fs / 10);
            ir[onset] = 1.0;
            ir[onset + delay] = sign * std::pow(10.0, level_db / 20.0);
            const std::optional<Reflection> found = first_reflection(ir, onset, fs);
            ASSERT_TRUE(found) << level_db << " dB, sign " << sign;
            EXPECT_NEAR(found->delay_s * 1000.0, 1000.0 * delay / fs, 0.02) << level_db << " dB, sign " << sign;
            EXPECT_NEAR(found->level_db, level_db, 1.0) << level_db << " dB, sign " << sign;
        }
}

/// An arrival of `level` at `at` samples, band-limited to `band` times the Nyquist frequency (a sinc).
void add_arrival(std::vector<double>& ir, double at, double level, double band) {
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double x = std::numbers::pi * band * (static_cast<double>(n) - at);
        ir[n] += level * (x == 0.0 ? 1.0 : std::sin(x) / x);
    }
}

TEST(RoomReflections, ALoneArrivalOfAnyBandAndRateHasNoReflection) {
    // Its envelope's side lobes reach -13.5, -17.9 dB... one every 2 / band samples.
    for (const std::uint32_t fs : {16000U, 44100U, 48000U, 96000U, 192000U})
        for (const double band : {1.0, 0.9, 0.5, 0.3, 0.1})
            for (const double offset : {0.0, 0.25, 0.5}) {
                std::vector<double> ir(fs / 10);
                add_arrival(ir, fs / 100 + offset, 1.0, band);
                EXPECT_FALSE(first_reflection(ir, fs / 100, fs)) << fs << " Hz, band " << band << ", offset " << offset;
            }
}

TEST(RoomReflections, BandLimitedCopiesAreFoundAtEachRate) {
    for (const std::uint32_t fs : {44100U, 48000U, 96000U})
        for (const double band : {0.9, 0.5})
            for (const double level_db : {-19.0, -10.0, -3.0, 0.0})
                for (const double sign : {1.0, -1.0}) {
                    const double onset = fs / 100.0;
                    const double delay = std::round(0.0011 * fs) + 0.25;
                    std::vector<double> ir(fs / 10);
                    add_arrival(ir, onset, 1.0, band);
                    add_arrival(ir, onset + delay, sign * std::pow(10.0, level_db / 20.0), band);
                    const std::optional<Reflection> found = first_reflection(ir, fs / 100, fs);
                    ASSERT_TRUE(found) << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                    EXPECT_NEAR(found->delay_s * 1000.0, 1000.0 * delay / fs, 0.02)
                        << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                    EXPECT_NEAR(found->level_db, level_db, 1.0)
                        << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                }
}

TEST(RoomReflections, CopiesAreReadInTheResponseAtTheirOwnLevelsAndNothingElse) {
    struct Copy {
        double delay; ///< Samples.
        double level;
    };
    const auto db = [](double level_db) { return std::pow(10.0, level_db / 20.0); };
    // A 2nd-order Butterworth low-pass at 100 Hz (its closed-form impulse response): a woofer's slow arrival.
    const auto bass = [](std::vector<double>& ir, double at, double level) {
        const double w0 = 2.0 * std::numbers::pi * 100.0;
        for (auto n = static_cast<std::size_t>(at); n < ir.size(); ++n) {
            const double t = (static_cast<double>(n) - at) / rate;
            ir[n] += level * 0.03 * std::exp(-w0 * t / std::numbers::sqrt2) * std::sin(w0 * t / std::numbers::sqrt2);
        }
    };
    using Arrival = std::function<void(std::vector<double>&, double, double)>;
    const auto band_limited = [](double band) -> Arrival {
        return [band](std::vector<double>& ir, double at, double level) { add_arrival(ir, at, level, band); };
    };
    // A tweeter's sharp arrival over a woofer's slow one, whose tail lasts past the first copy.
    const Arrival two_way = [&](std::vector<double>& ir, double at, double level) {
        add_arrival(ir, at, level, 1.0);
        bass(ir, at, 10.0 * level);
    };
    struct Row {
        std::string name;
        std::vector<Copy> copies;
        Arrival arrival;
        std::vector<Copy> found; ///< Those of `copies` that must be found.
    };
    const std::vector<Copy> flutter{{200, db(-3)}, {400, db(-6)}, {600, db(-9)}, {800, db(-12)}, {1000, db(-15)}};
    const std::vector<Row> rows{
        {"one at -2 dB", {{157, db(-2)}}, band_limited(1.0), {{157, db(-2)}}},
        {"one at -2 dB, inverted", {{157, -db(-2)}}, band_limited(1.0), {{157, -db(-2)}}},
        // Their levels sum over 1: a response that is not minimum-phase, whose folded cepstrum reads them low.
        {"two, -3 and -6 dB", {{157, db(-3)}, {400, db(-6)}}, band_limited(1.0), {{157, db(-3)}, {400, db(-6)}}},
        {"band-limited, -2 dB", {{157, db(-2)}}, band_limited(0.4), {{157, db(-2)}}},
        {"between two samples, -6 dB", {{201.5, 0.5}}, band_limited(1.0), {{201.5, 0.5}}},
        {"a flutter echo", flutter, band_limited(1.0), flutter},
        {"a two-way loudspeaker, -2 dB", {{157, db(-2)}}, two_way, {{157, db(-2)}}},
    };
    for (const Row& row : rows) {
        std::vector<double> ir(rate / 2);
        row.arrival(ir, 480.0, 1.0);
        for (const Copy& copy : row.copies)
            row.arrival(ir, 480.0 + copy.delay, copy.level);
        const std::vector<ReflectedCopy> found = response_reflections(ir, direct_sound_onset(ir), rate);
        for (const Copy& copy : row.found) {
            const auto match = std::ranges::find_if(
                found, [&](const ReflectedCopy& f) { return std::abs(f.delay_s * rate - copy.delay) < 0.1; });
            ASSERT_NE(match, found.end()) << row.name << ", " << copy.delay;
            EXPECT_NEAR(match->level, copy.level, 0.01) << row.name << ", " << copy.delay;
        }
        for (const ReflectedCopy& f : found) {
            const bool expected = std::ranges::any_of(
                row.found, [&](const Copy& copy) { return std::abs(f.delay_s * rate - copy.delay) < 0.1; });
            EXPECT_TRUE(expected || std::abs(f.level) < 0.1) << row.name << ": " << f.delay_s * 1000.0 << " ms";
        }
    }
}

TEST(RoomReflections, ThePositionsShareTheCopiesTheyHaveInCommon) {
    PositionAnalysis a{.name = "A"}, b{.name = "B"};
    a.reflections = {{0.00327, 0.8}, {0.0100, 0.3}};
    b.reflections = {{0.00329, 0.6}, {0.0200, -0.4}};
    const std::vector<ReflectedCopy> shared = shared_reflections(std::vector{a, b});
    ASSERT_EQ(shared.size(), 3U);
    EXPECT_NEAR(shared[0].delay_s, 0.00328, 1e-12);
    EXPECT_NEAR(shared[0].level, 0.7, 1e-12);
    EXPECT_EQ(shared[1], (ReflectedCopy{0.02, -0.2}));
    EXPECT_EQ(shared[2], (ReflectedCopy{0.01, 0.15}));
}

TEST(RoomReflections, CepstrumReadsAnEchoBetweenTwoSamples) {
    for (const double delay : {201.5, 201.6, 120.25}) {
        // A band-limited echo at half the amplitude (-6 dB), between two samples.
        std::vector<double> ir(rate / 2);
        ir[480] = 1.0;
        for (std::size_t n = 0; n < ir.size(); ++n) {
            const double x = std::numbers::pi * (static_cast<double>(n) - 480.0 - delay);
            ir[n] += 0.5 * std::sin(x) / x;
        }
        const std::optional<Cepstrum> cepstrum = response_cepstrum(ir, 480, rate);
        ASSERT_TRUE(cepstrum);
        const std::vector<CepstrumPeak> peaks = cepstrum_reflections(*cepstrum, 0.0003, 0.05, 0.1);
        ASSERT_FALSE(peaks.empty());
        EXPECT_NEAR(peaks[0].level, 0.5, 0.05) << delay;
        EXPECT_NEAR(peaks[0].delay_s * rate, delay, 0.1) << delay;
    }
}

TEST(RoomReflections, CepstrumReadsAPeakOnASampleAsThatSample) {
    // Nothing of it on either neighbour: an echo on the sample, whatever lies further off.
    std::vector<double> c(40);
    c[20] = 0.4;
    c[22] = -0.3;
    const std::vector<CepstrumPeak> peaks = cepstrum_reflections({c, 0.001}, 0.0, 1.0, 0.35);
    ASSERT_EQ(peaks.size(), 1U);
    EXPECT_EQ(peaks[0].delay_s, 20 * 0.001);
    EXPECT_EQ(peaks[0].level, 0.4);
}

TEST(RoomReflections, PeakIndicesTakeThePlateauEnd) {
    const std::vector<double> c{0.0, 0.3, 0.2, 0.2, 0.25, 0.25, 0.1, -0.4, 0.0, 0.12, 0.12};
    EXPECT_THAT(cepstrum_peak_indices(c, 1, 9, 0.1), testing::ElementsAre(1, 5, 7));
    EXPECT_THAT(cepstrum_peak_indices(c, 1, 9, 0.3), testing::ElementsAre(1, 7));
    EXPECT_TRUE(cepstrum_peak_indices(c, 6, 5, 0.1).empty());

    // Strongest first, each within a sample of its own and at least as high as it, with its sign.
    const Cepstrum cepstrum{c, 0.001};
    const std::vector<CepstrumPeak> peaks = cepstrum_reflections(cepstrum, 0.0, 1.0, 0.1);
    ASSERT_EQ(peaks.size(), 3U);
    const std::array<CepstrumPeak, 3> samples{{{0.007, -0.4}, {0.001, 0.3}, {0.005, 0.25}}};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_NEAR(peaks[i].delay_s, samples[i].delay_s, 0.001) << i;
        EXPECT_GE(std::abs(peaks[i].level), std::abs(samples[i].level)) << i;
        EXPECT_EQ(std::signbit(peaks[i].level), std::signbit(samples[i].level)) << i;
    }
}

} // namespace
} // namespace korvel::acoustics
