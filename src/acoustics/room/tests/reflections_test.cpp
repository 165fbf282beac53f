#include "acoustics/room/decay.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/units.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace korvel::acoustics {
namespace {

constexpr std::uint32_t rate = 48000;

/// The copies that a response's reading finds, without its reason.
std::vector<ReflectedCopy> response_reflections(dsp::SignalView ir, std::size_t onset, double fs) {
    return read_copies(ir, onset, fs).copies;
}

/// The reflection-free zone of a response: its first copy of 0.1 or more in 20 ms.
std::optional<Reflection> zone(dsp::SignalView ir, std::size_t onset, double fs) {
    return first_reflection(PositionAnalysis{.reflections = response_reflections(ir, onset, fs)});
}

TEST(RoomReflections, AnEchoIsReadOnceAndEndsTheReflectionFreeZone) {
    std::vector<double> ir(rate / 2);
    ir[480] = 1.0;
    ir[480 + 144] = 0.5; // 3 ms later
    const RoomAnalysis analysis = compute_room_analysis(std::vector{RoomPosition{"Seat", Samples(ir), 0, rate}});

    // The folded cepstrum of a minimum-phase response: ln(1 + a z^-d) = a z^-d - a^2/2 z^-2d + ...
    ASSERT_TRUE(analysis.cepstrum);
    EXPECT_EQ(analysis.cepstrum->interval_s, 1.0 / rate);
    EXPECT_NEAR(analysis.cepstrum->values[144], 0.5, 0.01);
    EXPECT_NEAR(analysis.cepstrum->values[288], -0.125, 0.01);
    // The reflections read in the response have the copy alone, not the logarithm's terms.
    ASSERT_EQ(analysis.reflections.size(), 1U);
    EXPECT_NEAR(analysis.reflections[0].delay_s, 0.003, 1e-6);
    EXPECT_NEAR(analysis.reflections[0].level, 0.5, 0.01);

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
        EXPECT_FALSE(zone(ir, 480, rate)) << delay;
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
            const std::optional<Reflection> found = zone(ir, onset, fs);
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
                EXPECT_FALSE(zone(ir, fs / 100, fs)) << fs << " Hz, band " << band << ", offset " << offset;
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
                    const std::optional<Reflection> found = zone(ir, fs / 100, fs);
                    ASSERT_TRUE(found) << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                    EXPECT_NEAR(found->delay_s * 1000.0, 1000.0 * delay / fs, 0.02)
                        << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                    EXPECT_NEAR(found->level_db, level_db, 1.0)
                        << fs << " Hz, band " << band << ", " << level_db << " dB, sign " << sign;
                }
}

/// An arrival of `level` at `at` samples split linearly between the two samples about it, as a simulation writes it.
void split_arrival(std::vector<double>& ir, double at, double level) {
    const auto whole = static_cast<std::size_t>(at);
    const double fraction = at - static_cast<double>(whole);
    ir[whole] += level * (1.0 - fraction);
    ir[whole + 1] += level * fraction;
}

TEST(RoomReflections, CopiesSplitBetweenSamplesAreReadAgainstTheDirectSoundsOwnSplit) {
    // The direct sound split by its own fraction, copies by theirs: a copy is then the direct sound through the ratio
    // of the two splits, which half way between samples holds nothing at half the rate, and no delay of it. At 44.1 kHz
    // a direct sound split by a tenth or a fifth of a sample leaves beside the copy at 3.43 ms what its two samples
    // miss of it, on its main lobe: that is the same copy. There the levels hold within 1 dB (the +0.3 copy reads +0.32
    // with the direct sound split by a tenth), elsewhere within 0.5 dB.
    for (const std::uint32_t fs : {44100U, 48000U, 96000U})
        for (const double direct : {0.0, 0.1, 0.2, 0.5, 0.8})
            for (const double fraction : {0.0, 0.3, 0.6}) {
                const double onset = fs / 100.0 + direct;
                const std::vector<std::pair<double, double>> held{{std::round(0.00343 * fs) + fraction - direct, 1.02},
                                                                  {std::round(0.00434 * fs) + 0.37, -0.5},
                                                                  {std::round(0.0082 * fs) + 0.71, 0.3}};
                std::vector<double> ir(fs / 10);
                split_arrival(ir, onset, 1.0);
                for (const auto& [delay, level] : held)
                    split_arrival(ir, onset + delay, level);
                const std::vector<ReflectedCopy> copies = response_reflections(ir, fs / 100, fs);
                ASSERT_EQ(copies.size(), held.size()) << fs << " Hz, " << direct << ", " << fraction;
                for (const auto& [delay, level] : held) {
                    const auto found = std::ranges::find_if(
                        copies, [&](const ReflectedCopy& copy) { return std::abs(copy.delay_s * fs - delay) < 0.25; });
                    ASSERT_NE(found, copies.end()) << fs << " Hz, " << direct << ", " << fraction << ": " << delay;
                    EXPECT_NEAR(found->level / level, 1.0, fs == 44100U ? 0.12 : 0.06)
                        << fs << " Hz, " << direct << ", " << fraction;
                }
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
        const std::vector<ReflectedCopy> found = response_reflections(ir, dsp::direct_sound_onset(ir, rate), rate);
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

TEST(RoomReflections, AResponseWithoutHighsReadsNoCopy) {
    // A zero-phase pulse from 20 Hz to `top_hz` (two ideal low-passes' difference, under a Hann window of 40 ms),
    // whose main lobe is too broad to tell a copy 0.3 ms on from its own side lobes.
    const auto pulse = [](std::vector<double>& ir, double at, double level, double top_hz) {
        const auto low_pass = [](double t, double edge_hz) {
            return t == 0.0 ? 2.0 * edge_hz / rate
                            : std::sin(2.0 * std::numbers::pi * edge_hz * t) / (std::numbers::pi * t) / rate;
        };
        for (std::size_t n = 0; n < ir.size(); ++n) {
            const double t = (static_cast<double>(n) - at) / rate;
            if (std::abs(t) < 0.02)
                ir[n] += level * (0.5 + 0.5 * std::cos(std::numbers::pi * t / 0.02)) *
                         (low_pass(t, top_hz) - low_pass(t, 20.0));
        }
    };
    // A subwoofer: a direct sound and a diffuse decay (T 0.8 s, as much energy), through a 4th-order Butterworth
    // low-pass at 120 Hz (two biquads).
    const auto subwoofer = [](std::vector<double>& ir) {
        std::mt19937 random(7);
        std::normal_distribution<double> noise;
        const double decay = 3.0 * std::numbers::ln10 / 0.8 / rate;
        const auto start = static_cast<std::size_t>(0.1 * rate);
        const double sum =
            (1.0 - std::exp(-2.0 * decay * static_cast<double>(ir.size()))) / (1.0 - std::exp(-2.0 * decay));
        ir[start] = 1.0;
        for (std::size_t n = start + 1; n < ir.size(); ++n)
            ir[n] = noise(random) * std::exp(-decay * static_cast<double>(n - start)) / std::sqrt(sum);
        for (const double q : {0.5412, 1.3066}) {
            const double w = 2.0 * std::numbers::pi * 120.0 / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
            const double a0 = 1.0 + alpha, b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0,
                         a2 = (1.0 - alpha) / a0;
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
            for (double& x : ir) {
                const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
                x2 = x1, x1 = x, y2 = y1, y1 = y, x = y;
            }
        }
    };
    struct Row {
        std::string name;
        std::function<void(std::vector<double>&)> make;
    };
    const double copy = std::pow(10.0, -2.0 / 20.0);
    const std::vector<Row> rows{
        {"20 Hz to 500 Hz", [&](std::vector<double>& ir) { pulse(ir, 4800.0, 1.0, 500.0); }},
        {"20 Hz to 1 kHz", [&](std::vector<double>& ir) { pulse(ir, 4800.0, 1.0, 1000.0); }},
        {"20 Hz to 2 kHz", [&](std::vector<double>& ir) { pulse(ir, 4800.0, 1.0, 2000.0); }},
        {"20 Hz to 1 kHz, a -2 dB copy",
         [&](std::vector<double>& ir) { pulse(ir, 4800.0, 1.0, 1000.0), pulse(ir, 4957.0, copy, 1000.0); }},
        {"20 Hz to 2 kHz, a -2 dB copy",
         [&](std::vector<double>& ir) { pulse(ir, 4800.0, 1.0, 2000.0), pulse(ir, 4957.0, copy, 2000.0); }},
        {"a subwoofer in a reverberant room", subwoofer},
    };
    for (const Row& row : rows) {
        std::vector<double> ir(rate);
        row.make(ir);
        // As a 16-bit file holds it.
        for (double& sample : ir)
            sample = std::round(sample * 32767.0) / 32767.0;
        const std::size_t onset = dsp::direct_sound_onset(ir, rate);
        EXPECT_FALSE(direct_sound_holds_highs(ir, onset, rate)) << row.name;
        EXPECT_THAT(response_reflections(ir, onset, rate), testing::IsEmpty()) << row.name;
        const RoomAnalysis analysis = compute_room_analysis(std::vector{RoomPosition{"Seat", Samples(ir), 0, rate}});
        EXPECT_EQ(analysis.reflection_reading, ReflectionReading::LacksHighs) << row.name;
        EXPECT_THAT(analysis.reflections, testing::IsEmpty()) << row.name;
    }
    // A full-band pulse holds them, through 16 bits too.
    std::vector<double> ir(rate / 2);
    add_arrival(ir, 480.0, 1.0, 1.0);
    EXPECT_TRUE(direct_sound_holds_highs(ir, dsp::direct_sound_onset(ir, rate), rate));
}

TEST(RoomReflections, ThePositionsShareTheCopiesTheyHaveInCommon) {
    PositionAnalysis a{.name = "A"}, b{.name = "B"};
    a.reflections = {{0.00327, 0.8}, {0.0100, 0.3}};
    b.reflections = {{0.00329, 0.6}, {0.0200, -0.4}};
    const std::vector<ReflectedCopy> shared = shared_reflections(std::vector{a, b});
    ASSERT_EQ(shared.size(), 3U);
    EXPECT_NEAR(shared[0].delay_s, 0.00328, 1e-12);
    EXPECT_NEAR(shared[0].level, 0.7, 1e-12);
    EXPECT_EQ(shared[0].positions, 2U);
    EXPECT_EQ(shared[0].held_at, (std::vector<std::size_t>{0, 1}));
    // Each position's own copy stays with the mean, as that position reads it.
    const auto db = [](double level) { return dsp::amplitude_to_db(level); };
    ASSERT_EQ(shared[0].own.size(), 2U);
    EXPECT_EQ(shared[0].own[0].delay_s, 0.00327);
    EXPECT_NEAR(shared[0].own[0].level_db, db(0.8), 1e-9);
    EXPECT_EQ(shared[0].own[1].delay_s, 0.00329);
    EXPECT_NEAR(shared[0].own[1].level_db, db(0.6), 1e-9);
    // One held at a single position keeps its own level there.
    EXPECT_EQ(shared[1], (ReflectedCopy{0.02, -0.4, 1, {1}, {{0.02, db(0.4)}}}));
    EXPECT_EQ(shared[2], (ReflectedCopy{0.01, 0.3, 1, {0}, {{0.01, db(0.3)}}}));
    // A position that reads no copy, its direct sound too long, leaves the others' levels as they are.
    const PositionAnalysis subwoofer{.name = "Sub", .reflection_reading = ReflectionReading::LacksHighs};
    EXPECT_EQ(shared_reflections(std::vector{a, b, subwoofer}), shared);

    // Two copies of one position close together each take the other position's copy nearest to it.
    a.reflections = {{0.0050, 0.6}, {0.0052, 0.3}};
    b.reflections = {{0.00518, 0.4}};
    const std::vector<ReflectedCopy> close = shared_reflections(std::vector{a, b});
    ASSERT_EQ(close.size(), 2U);
    EXPECT_EQ(close[0], (ReflectedCopy{0.005, 0.6, 1, {0}, {{0.005, db(0.6)}}}));
    EXPECT_NEAR(close[1].delay_s, 0.00519, 1e-12);
    EXPECT_NEAR(close[1].level, 0.35, 1e-12);
    EXPECT_EQ(close[1].positions, 2U);
}

TEST(RoomReflections, PositionsAFewCentimetresApartShareTheirReflections) {
    // Three seats, each with copies at 3.1, 7.2 and 12 ms of +0.5, -0.35 and +0.25, read from their responses.
    struct Copy {
        double delay_ms;
        double level;
    };
    const std::vector<Copy> copies{{3.1, 0.5}, {7.2, -0.35}, {12.0, 0.25}};
    struct Row {
        std::string name;
        double offset_ms;                 ///< Between one seat's copies and the next one's.
        std::optional<Copy> lone;         ///< At the first seat only.
        std::vector<ReflectedCopy> table; ///< Delay, level and how many seats hold it.
    };
    const std::vector<Row> rows{
        {"0.06 ms apart", 0.06, std::nullopt, {{0.00316, 0.5, 3}, {0.00726, -0.35, 3}, {0.01206, 0.25, 3}}},
        {"0.06 ms apart, one more at one seat",
         0.06,
         Copy{20.0, -0.3},
         {{0.00316, 0.5, 3}, {0.00726, -0.35, 3}, {0.02, -0.3, 1}, {0.01206, 0.25, 3}}},
        {"aligned", 0.0, std::nullopt, {{0.0031, 0.5, 3}, {0.0072, -0.35, 3}, {0.012, 0.25, 3}}},
    };
    constexpr double onset = 480.0;
    for (const Row& row : rows) {
        std::vector<RoomPosition> seats;
        for (int seat = 0; seat < 3; ++seat) {
            std::vector<double> ir(rate / 2);
            add_arrival(ir, onset, 1.0, 1.0);
            for (const Copy& copy : copies)
                add_arrival(ir, onset + (copy.delay_ms + row.offset_ms * seat) * rate / 1000.0, copy.level, 1.0);
            if (row.lone && seat == 0)
                add_arrival(ir, onset + row.lone->delay_ms * rate / 1000.0, row.lone->level, 1.0);
            seats.push_back({"Seat " + std::to_string(seat + 1), Samples(ir), 0, rate});
        }
        const RoomAnalysis analysis = compute_room_analysis(seats);
        ASSERT_EQ(analysis.reflections.size(), row.table.size()) << row.name;
        for (std::size_t i = 0; i < row.table.size(); ++i) {
            EXPECT_NEAR(analysis.reflections[i].delay_s, row.table[i].delay_s, 2e-6) << row.name << ", row " << i;
            EXPECT_NEAR(analysis.reflections[i].level, row.table[i].level, 0.05) << row.name << ", row " << i;
            EXPECT_EQ(analysis.reflections[i].positions, row.table[i].positions) << row.name << ", row " << i;
        }
    }
}

TEST(RoomReflections, EachZoneEndsAtTheFirstReflectionTheTableLists) {
    struct Copy {
        double delay_ms;
        double level;
    };
    struct Row {
        std::string name;
        std::vector<std::vector<Copy>> seats;
        std::vector<std::optional<double>> zones_ms; ///< By seat.
        std::size_t listed;                          ///< Rows of the table.
    };
    // Nine copies stronger than an early one of 0.15: the table keeps the eight strongest and the zone's end.
    std::vector<Copy> many{{1.5, 0.15}};
    for (int i = 0; i < 9; ++i)
        many.push_back({3.0 + 2.0 * i, 0.6 - 0.03 * i});
    // Seventeen stronger than it: more than the strongest copies sought, as in a live small room.
    std::vector<Copy> live{{1.0, 0.15}};
    for (int i = 0; i < 17; ++i)
        live.push_back({2.0 + 1.1 * i, 0.6 - 0.02 * i});
    const std::vector<Row> rows{
        {"more than eight of 0.1 or more", {many}, {1.5}, 9},
        {"more than sixteen stronger", {live}, {1.0}, 9},
        // 0.12 at one seat and 0.07 at the other: the first seat's zone ends at its own copy, and the table lists it at
        // their mean of 0.095 though it lists no other under 0.1.
        {"one seat over 0.1, the mean under it", {{{2.0, 0.12}, {5.0, 0.5}}, {{2.0, 0.07}, {5.0, 0.5}}}, {2.0, 5.0}, 2},
        {"a seat without any", {{{4.0, 0.5}}, {}}, {4.0, std::nullopt}, 1},
        // An upright copy at one seat and an inverted one 0.1 ms later at the other are two reflections, each the
        // zone's end at its own seat, not one of their mean +0.015.
        {"either way up within 0.3 ms", {{{2.0, 0.15}, {5.0, 0.5}}, {{2.1, -0.12}, {5.0, 0.5}}}, {2.0, 2.1}, 3},
    };
    constexpr double onset = 480.0;
    for (const Row& row : rows) {
        std::vector<RoomPosition> seats;
        for (const std::vector<Copy>& copies : row.seats) {
            std::vector<double> ir(rate / 2);
            add_arrival(ir, onset, 1.0, 1.0);
            for (const Copy& copy : copies)
                add_arrival(ir, onset + copy.delay_ms * rate / 1000.0, copy.level, 1.0);
            seats.push_back({"Seat " + std::to_string(seats.size() + 1), Samples(ir), 0, rate});
        }
        const RoomAnalysis analysis = compute_room_analysis(seats);
        const std::vector<ReflectedCopy> table = reflection_table(analysis);
        EXPECT_EQ(table.size(), row.listed) << row.name;
        for (std::size_t seat = 0; seat < seats.size(); ++seat) {
            const std::optional<Reflection>& first = analysis.positions[seat].first_reflection;
            ASSERT_EQ(first.has_value(), row.zones_ms[seat].has_value()) << row.name << ", seat " << seat;
            if (!first)
                continue;
            EXPECT_NEAR(first->delay_s * 1000.0, *row.zones_ms[seat], 0.01) << row.name << ", seat " << seat;
            // One of the table's rows, at the seat's own delay and level there.
            EXPECT_TRUE(std::ranges::any_of(table,
                                            [&](const ReflectedCopy& listed) {
                                                return std::ranges::find(listed.own, *first) != listed.own.end() &&
                                                       std::ranges::binary_search(listed.held_at, seat);
                                            }))
                << row.name << ", seat " << seat;
        }
    }
}

TEST(RoomReflections, EachPositionsZoneEndsAtItsOwnCopyOfTheReflectionTheyShare) {
    // First-order images of a 5 x 4 x 2.7 m room, its walls reflecting 0.7; one seat, and another moved from it along
    // the room's diagonal. Seats a few centimetres apart share their floor reflection; half a metre apart it still
    // lies within 0.3 ms at both (2.25 and 2.52 ms) and the table reads it once, at its mean, but each seat's zone
    // ends where that seat hears it, at the level it hears it, as it does with no other seat.
    struct Point {
        double x, y, z;
    };
    constexpr Point room{5.0, 4.0, 2.7}, source{1.0, 1.3, 1.0}, seat{3.6, 2.1, 1.2};
    constexpr double c = 343.0, reflecting = 0.7;
    const auto distance = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); };
    struct Image {
        double delay_s, level;
    };
    const auto images = [&](Point mic) {
        const double direct = distance(mic, source);
        std::vector<Image> out;
        for (int axis = 0; axis < 3; ++axis)
            for (const double wall : {0.0, axis == 0 ? room.x : axis == 1 ? room.y : room.z}) {
                Point image = source;
                double& coordinate = axis == 0 ? image.x : axis == 1 ? image.y : image.z;
                coordinate = 2.0 * wall - coordinate;
                const double path = distance(mic, image);
                out.push_back({(path - direct) / c, reflecting * direct / path});
            }
        std::ranges::sort(out, {}, &Image::delay_s);
        return out;
    };
    constexpr double onset = 480.0;
    for (const double spacing : {0.05, 0.14, 0.5, 1.0, 2.3}) {
        const std::vector<Point> mics{seat, {seat.x - 0.6 * spacing, seat.y - 0.8 * spacing, seat.z}};
        std::vector<RoomPosition> seats;
        for (const Point& mic : mics) {
            std::vector<double> ir(rate / 2);
            add_arrival(ir, onset, 1.0, 1.0);
            for (const Image& image : images(mic))
                add_arrival(ir, onset + image.delay_s * rate, image.level, 1.0);
            seats.push_back({"Seat " + std::to_string(seats.size() + 1), Samples(ir), 0, rate});
        }
        const RoomAnalysis analysis = compute_room_analysis(seats);
        for (std::size_t i = 0; i < mics.size(); ++i) {
            const Image first = images(mics[i]).front(); // every image is within 20 dB and 20 ms
            const std::optional<Reflection>& zone = analysis.positions[i].first_reflection;
            ASSERT_TRUE(zone) << spacing << " m, seat " << i;
            EXPECT_NEAR(zone->delay_s * 1000.0, first.delay_s * 1000.0, 0.01) << spacing << " m, seat " << i;
            EXPECT_NEAR(zone->level_db, 20.0 * std::log10(first.level), 0.1) << spacing << " m, seat " << i;
            // Exactly what the seat reads alone.
            EXPECT_EQ(zone, compute_room_analysis(std::span(&seats[i], 1)).positions[0].first_reflection)
                << spacing << " m, seat " << i;
        }
    }
}

/// A two-way loudspeaker's direct sound: a woofer in a closed box (a second-order high-pass at 45 Hz) and a tweeter
/// split at 2 kHz by a fourth-order Linkwitz-Riley crossover (each side two second-order Butterworth sections), the
/// tweeter `tweeter_ms` after the woofer (before it where negative), with copies of the whole (delay in ms, level).
std::vector<double> two_way(double tweeter_ms, std::span<const std::pair<double, double>> copies) {
    const auto butterworth = [](std::vector<double> x, bool high, double corner_hz = 2000.0) {
        const double k = std::tan(std::numbers::pi * corner_hz / rate), q = std::numbers::sqrt2 / 2.0;
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = high ? norm : k * k * norm, b1 = high ? -2.0 * b0 : 2.0 * b0, b2 = b0;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& sample : x) {
            const double y = b0 * sample + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = sample, y2 = y1, y1 = y;
            sample = y;
        }
        return x;
    };
    constexpr std::size_t onset = 960;
    const auto driver = [&](double late_ms, bool high) {
        std::vector<double> pulses(rate / 2);
        pulses[onset + static_cast<std::size_t>(std::lround(late_ms * rate / 1000.0))] = 1.0;
        for (const auto& [delay_ms, level] : copies)
            pulses[onset + static_cast<std::size_t>(std::lround((late_ms + delay_ms) * rate / 1000.0))] += level;
        return butterworth(butterworth(pulses, high), high);
    };
    std::vector<double> ir = butterworth(driver(std::max(0.0, -tweeter_ms), false), true, 45.0);
    const std::vector<double> tweeter = driver(std::max(0.0, tweeter_ms), true);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] += tweeter[i];
    return ir;
}

TEST(RoomReflections, ADriverArrivingLateIsPartOfTheDirectSound) {
    const std::vector<std::pair<double, double>> copies{{1.3, -0.5}, {7.73, 0.3}};
    // In either order, within the drivers' spread or past it, the drivers are the direct sound and the copies are read:
    // a tweeter 3.2 ms late or more rises out of the woofer's faint share of its bands, by more than a copy of the
    // whole, which comes back no louder than what it copies, ever could.
    for (const double tweeter_ms : {2.5, -2.5, 3.2, 3.5, -3.5, 4.0, 5.0, 8.0, 11.0, 14.0}) {
        const std::vector<double> ir = two_way(tweeter_ms, copies);
        const ReadCopies read = read_copies(ir, dsp::direct_sound_onset(ir, rate), rate);
        EXPECT_EQ(read.reading, ReflectionReading::Read) << tweeter_ms << " ms";
        ASSERT_EQ(read.copies.size(), 2U) << tweeter_ms << " ms";
        EXPECT_NEAR(read.copies[0].delay_s * 1000.0, 1.3, 0.02) << tweeter_ms << " ms";
        EXPECT_NEAR(read.copies[0].level, -0.5, 0.03) << tweeter_ms << " ms";
        EXPECT_NEAR(read.copies[1].delay_s * 1000.0, 7.73, 0.02) << tweeter_ms << " ms";
        EXPECT_NEAR(read.copies[1].level, 0.3, 0.03) << tweeter_ms << " ms";
    }
}

} // namespace
} // namespace korvel::acoustics
