#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_modes.h"
#include "acoustics/room/tests/support/shoebox_room.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/resampling.h"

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

namespace korvel::acoustics {
namespace {

// Closed forms of the low band that the fit reads: from 30 ms after the direct sound for 1 s, at 1 kHz, where
// white noise of variance v at 48 kHz holds v / 48 a sample in the band, and a damped oscillation of energy decay
// r^2 a sample takes on average 2 v / 48 (1 - r^2) / (1 - r^2 q^2) of a noise whose own energy decays by q^2.
constexpr double fit_start_s = 0.03;
constexpr double band_rate_hz = 1000.0;
constexpr double fit_length_s = 1.0;

double energy_decay_per_band_sample(double t60_s) {
    return std::pow(10.0, -6.0 / (t60_s * band_rate_hz));
}

/// The energy in the fitted span of a mode of amplitude `amplitude` at the direct sound.
double mode_energy(double amplitude, double t60_s) {
    const double start = amplitude * amplitude * std::pow(10.0, -6.0 * fit_start_s / t60_s);
    const double r2 = energy_decay_per_band_sample(t60_s);
    return start / 2.0 * (1.0 - std::pow(r2, fit_length_s * band_rate_hz)) / (1.0 - r2);
}

/// What a mode of that decay takes on average from noise of `variance` at 48 kHz at the fit's start, decaying with
/// `noise_t60_s` (infinite for steady noise).
double mean_noise_capture(double variance, double t60_s, double noise_t60_s) {
    const double r2 = energy_decay_per_band_sample(t60_s);
    const double q2 = std::isinf(noise_t60_s) ? 1.0 : energy_decay_per_band_sample(noise_t60_s);
    return 2.0 * variance / 48.0 * (1.0 - r2) / (1.0 - r2 * q2);
}

struct Ringing {
    double freq_hz;
    double t60_s;
    double amplitude;
};

/// An impulse and its modes over steady noise of `variance`.
std::vector<double> modes_over_noise(std::span<const Ringing> modes, double variance, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> ir(2 * rate);
    ir[0] = 1.0;
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        for (const Ringing& mode : modes)
            ir[i] += mode.amplitude * std::exp(-3.0 * std::numbers::ln10 * t / mode.t60_s) *
                     std::sin(2.0 * std::numbers::pi * mode.freq_hz * t + 0.4);
        ir[i] += std::sqrt(variance) * gauss(random);
    }
    return ir;
}

std::vector<RoomMode> fitted_modes(std::vector<double> ir) {
    return compute_room_analysis(std::vector{RoomPosition{"Seat", Samples(std::move(ir)), 0, rate}}).modes;
}

/// The level of a mode relative to another, 30 ms after the direct sound where the fit reads them.
double relative_level_db(const Ringing& mode, const Ringing& reference) {
    const auto at_fit = [](const Ringing& m) { return 20.0 * std::log10(m.amplitude) - 60.0 * fit_start_s / m.t60_s; };
    return at_fit(mode) - at_fit(reference);
}

TEST(RoomModes, AWeakModeIsKeptWhenItStandsOverWhatItWouldTakeFromTheNoise) {
    const Ringing strong{40.0, 0.8, 1.0};
    // 30 dB under the strong mode.
    const Ringing weak{90.0, 0.8, std::pow(10.0, -30.0 / 20.0)};
    const std::array modes{strong, weak};
    // 25 dB over what it would take from the noise, and at the noise's own level.
    for (const auto& [over_noise, kept] : {std::pair(300.0, true), std::pair(1.0, false)})
        for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
            const double variance = mode_energy(weak.amplitude, weak.t60_s) / over_noise /
                                    mean_noise_capture(1.0, weak.t60_s, std::numeric_limits<double>::infinity());
            const std::vector<RoomMode> found = fitted_modes(modes_over_noise(modes, variance, seed));
            ASSERT_EQ(found.size(), kept ? 2U : 1U) << over_noise << ", seed " << seed;
            EXPECT_NEAR(found[0].freq_hz, strong.freq_hz, 0.2);
            if (!kept)
                continue;
            // Within a quarter of its bandwidth. The subspace fit spreads a weak mode's decay by several times the
            // least spread that its strength allows, T60 sqrt(2 / 300), 8 %, and its level read at the fit's start with
            // it.
            EXPECT_NEAR(found[1].freq_hz, weak.freq_hz, 2.2 / weak.t60_s / 4.0) << seed;
            EXPECT_NEAR(found[1].t60_s / weak.t60_s, 1.0, 0.4) << seed;
            EXPECT_NEAR(found[1].level_db, relative_level_db(weak, strong), 4.0) << seed;
        }
}

TEST(RoomModes, AWeakModeThatNoiseSplitsIsReadAsOneBesideTwoStrongerOnes) {
    const Ringing strong{40.0, 0.8, 1.0};
    const Ringing middle{63.0, 0.7, std::pow(10.0, -12.0 / 20.0)};
    const Ringing weak{90.0, 0.8, std::pow(10.0, -30.0 / 20.0)};
    const std::array modes{strong, middle, weak};
    // The weak mode 25 dB over what it would take from the noise: some draws of it give two poles within its
    // bandwidth, which shared its level, each some 5 dB under it.
    const double variance = mode_energy(weak.amplitude, weak.t60_s) / 300.0 /
                            mean_noise_capture(1.0, weak.t60_s, std::numeric_limits<double>::infinity());
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
        const std::vector<RoomMode> found = fitted_modes(modes_over_noise(modes, variance, seed));
        ASSERT_EQ(found.size(), modes.size()) << seed;
        for (std::size_t m = 0; m < modes.size(); ++m) {
            EXPECT_NEAR(found[m].freq_hz, modes[m].freq_hz, 2.2 / modes[m].t60_s / 4.0) << seed;
            // The weak one within three of the least spreads that its strength allows, T60 sqrt(2 / 300).
            EXPECT_NEAR(found[m].t60_s / modes[m].t60_s, 1.0, m == 2 ? 0.25 : 0.05) << seed;
            EXPECT_NEAR(found[m].level_db, relative_level_db(modes[m], strong), m == 2 ? 1.5 : 0.3) << seed;
        }
    }
}

TEST(RoomModes, AModeAtAnEdgeOfTheSearchedRangeIsFoundWhereverTheOtherFitsPutIt) {
    // Just inside the range of 15 to 250 Hz, where some fits of the noise put each outside.
    const std::array modes{Ringing{15.02, 1.2, 1.0}, Ringing{60.0, 0.8, 0.5}, Ringing{249.97, 0.6, 0.5}};
    const double variance =
        mode_energy(0.5, 0.6) / 300.0 / mean_noise_capture(1.0, 0.6, std::numeric_limits<double>::infinity());
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
        const std::vector<RoomMode> found = fitted_modes(modes_over_noise(modes, variance, seed));
        ASSERT_EQ(found.size(), modes.size()) << seed;
        for (std::size_t m = 0; m < modes.size(); ++m)
            EXPECT_NEAR(found[m].freq_hz, modes[m].freq_hz, 2.2 / modes[m].t60_s / 4.0) << seed;
    }
}

TEST(RoomModes, AResonanceUnderTheSearchedRangeIsTakenOutBeforeTheModesOverItAreWeighed) {
    // A strong ringing at 8 Hz, as of a port or a wall that flexes: no mode the finder reports, but its skirt fills
    // the reference poles of the modes just over 15 Hz unless the fit takes it out as it does the decay at 0 Hz.
    const Ringing under{8.0, 0.6, 30.0};
    const Ringing mode{24.0, 1.0, 1.0};
    const std::array modes{under, mode};
    const double variance = mode_energy(mode.amplitude, mode.t60_s) / 300.0 /
                            mean_noise_capture(1.0, mode.t60_s, std::numeric_limits<double>::infinity());
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
        const std::vector<RoomMode> found = fitted_modes(modes_over_noise(modes, variance, seed));
        ASSERT_EQ(found.size(), 1U) << seed;
        EXPECT_NEAR(found[0].freq_hz, mode.freq_hz, 2.2 / mode.t60_s / 4.0) << seed;
        EXPECT_NEAR(found[0].t60_s / mode.t60_s, 1.0, 0.15) << seed;
    }
}

TEST(RoomModes, TwoModesCloserThanTheirBandwidthsAreBothFound) {
    // 2.75 Hz apart, each 2.2 Hz wide at -3 dB.
    const std::array modes{Ringing{60.0, 1.0, 1.0}, Ringing{62.75, 1.0, 0.7}};
    for (const unsigned seed : {1U, 2U, 3U}) {
        const std::vector<RoomMode> found = fitted_modes(modes_over_noise(modes, 1e-8, seed));
        ASSERT_EQ(found.size(), 2U) << seed;
        for (std::size_t m = 0; m < modes.size(); ++m) {
            EXPECT_NEAR(found[m].freq_hz, modes[m].freq_hz, 0.1) << seed;
            EXPECT_NEAR(found[m].t60_s / modes[m].t60_s, 1.0, 0.05) << seed;
            EXPECT_NEAR(found[m].level_db, relative_level_db(modes[m], modes[0]), 0.5) << seed;
        }
    }
}

TEST(RoomModes, AModeInADiffuseDecayIsKeptAndTheDecayGivesNoOther) {
    constexpr double diffuse_t60_s = 0.4;
    const Ringing mode{55.0, 1.2, 0.0};
    // noise_decay's variance at the fit's start, 0.05^2 decayed over 30 ms.
    const double variance = 0.0025 * std::pow(10.0, -6.0 * fit_start_s / diffuse_t60_s);
    for (const double over_noise : {30.0, 300.0})
        for (const unsigned seed : {1U, 2U, 3U}) {
            const double amplitude = std::sqrt(over_noise * mean_noise_capture(variance, mode.t60_s, diffuse_t60_s) /
                                               mode_energy(1.0, mode.t60_s));
            std::vector<double> ir = noise_decay(diffuse_t60_s, 2.0, rate, seed);
            for (std::size_t i = 0; i < ir.size(); ++i) {
                const double t = static_cast<double>(i) / rate;
                ir[i] += amplitude * std::exp(-3.0 * std::numbers::ln10 * t / mode.t60_s) *
                         std::sin(2.0 * std::numbers::pi * mode.freq_hz * t + 0.4);
            }
            const std::vector<RoomMode> found = fitted_modes(std::move(ir));
            ASSERT_EQ(found.size(), 1U) << over_noise << ", seed " << seed;
            EXPECT_NEAR(found[0].freq_hz, mode.freq_hz, 0.3) << over_noise << ", seed " << seed;
            EXPECT_NEAR(found[0].t60_s / mode.t60_s, 1.0, 0.15) << over_noise << ", seed " << seed;
        }
}

TEST(RoomModes, EachPositionsDetailCurvePeaksAtTheModesAndLiesAtZeroAwayFromThem) {
    // A direct sound and two modes (two-pole resonances) an octave and more apart, at positions that hold them with
    // other gains and phases; the modes' peaks stand 15 to 20 dB over the direct sound.
    const std::array modes{Mode{47.0, 0.6}, Mode{131.0, 0.4}};
    const std::array<std::array<double, 2>, 3> gains{{{0.006, 0.009}, {-0.0045, 0.012}, {0.009, -0.0075}}};
    std::vector<RoomPosition> positions;
    for (std::size_t p = 0; p < gains.size(); ++p) {
        std::vector<double> ir(2 * rate);
        ir[100] = 1.0;
        for (std::size_t i = 100; i < ir.size(); ++i) {
            const double t = static_cast<double>(i - 100) / rate;
            for (std::size_t m = 0; m < modes.size(); ++m)
                ir[i] += gains[p][m] * std::exp(-3.0 * std::numbers::ln10 * t / modes[m].t60_s) *
                         std::sin(2.0 * std::numbers::pi * modes[m].freq_hz * t + 0.5 * static_cast<double>(p));
        }
        positions.push_back({"Seat " + std::to_string(p + 1), Samples(ir), p, rate});
    }
    const RoomAnalysis analysis = compute_room_analysis(positions);
    ASSERT_EQ(analysis.modes.size(), modes.size());
    for (const PositionAnalysis& position : analysis.positions) {
        ASSERT_TRUE(position.lf_detail_db) << position.name;
        const dsp::Curve& detail = *position.lf_detail_db;
        EXPECT_GE(detail.front().freq_hz, 15.0);
        EXPECT_LE(detail.back().freq_hz, 600.0);
        for (const RoomMode& mode : analysis.modes) {
            // The highest point within a sixth of an octave of each fitted mode lies on it, to the curve's own
            // resolution (half its 1/12 octave), well over 0 dB.
            dsp::CurvePoint peak{0.0, -1e9};
            for (const dsp::CurvePoint& point : detail)
                if (std::abs(std::log2(point.freq_hz / mode.freq_hz)) < 1.0 / 6.0 && point.value > peak.value)
                    peak = point;
            EXPECT_NEAR(std::log2(peak.freq_hz / mode.freq_hz), 0.0, 1.0 / 24.0)
                << position.name << " at " << mode.freq_hz;
            EXPECT_GT(peak.value, 3.0) << position.name << " at " << mode.freq_hz << " Hz";
        }
        // Two octaves over the upper mode only the direct sound is left: flat, at 0 dB.
        for (const dsp::CurvePoint& point : detail)
            if (point.freq_hz > 450.0) {
                EXPECT_NEAR(point.value, 0.0, 0.5) << position.name << " at " << point.freq_hz << " Hz";
            }
    }
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

using fixtures::image_source_response;
using fixtures::Shoebox;
using fixtures::sound_speed_m_s;

TEST(RoomModes, AnImageSourceRoomsFirstAxialModeIsFoundAndNoModeLiesOffTheRoomsOwn) {
    // Each arrival of such a room has the direct sound's sign: its response holds a decay at 0 Hz far stronger than
    // the modes over it. The first room also at three positions, 14 cm and 2.3 m apart, fitted together. With walls
    // reflecting 0.80 to 0.90, under 140 Hz the frequencies about the 6 m room's first axial mode hold its other modes,
    // and the mode holds no more than they do over the whole response: it is told by its decay, which outlasts the
    // room's around it.
    struct Room {
        std::vector<Shoebox> positions;
        std::uint32_t fs = rate;
    };
    const Shoebox small{{7.0, 5.0, 3.0}, {1.3, 1.7, 1.2}, {5.1, 3.2, 1.3}, 0.93};
    const auto six_m = [](double reflection) {
        return Shoebox{{6.0, 4.2, 2.7}, {1.2, 1.0, 1.1}, {4.6, 3.1, 1.3}, reflection};
    };
    std::vector<Room> rooms{
        {{small}},
        {{small, Shoebox{small.size_m, small.source_m, {5.24, 3.2, 1.3}, 0.93},
          Shoebox{small.size_m, small.source_m, {3.1, 2.1, 1.2}, 0.93}}},
        {{six_m(0.93)}},
        {{Shoebox{{10.0, 7.0, 3.5}, {1.9, 2.2, 1.3}, {7.4, 4.6, 1.2}, 0.93}}},
    };
    for (const double reflection : {0.80, 0.85, 0.90})
        for (const std::uint32_t fs : {44100U, 48000U, 96000U})
            rooms.push_back({{six_m(reflection)}, fs});
    for (const auto& [positions, fs] : rooms) {
        const Shoebox& room = positions.front();
        const std::string name = std::to_string(room.size_m[0]) + " m, reflection " + std::to_string(room.reflection) +
                                 ", " + std::to_string(fs) + " Hz, " + std::to_string(positions.size()) + " positions";
        std::vector<RoomPosition> measured;
        for (const Shoebox& position : positions)
            measured.push_back({"Seat", Samples(image_source_response(position, 1.1, fs)), measured.size(), fs});
        const std::vector<RoomMode> found = compute_room_analysis(measured).modes;
        // The modes in closed form, f = c/2 sqrt((nx/Lx)^2 + (ny/Ly)^2 + (nz/Lz)^2).
        std::vector<double> closed_form;
        for (int nx = 0; nx < 24; ++nx)
            for (int ny = 0; ny < 24; ++ny)
                for (int nz = 0; nz < 24; ++nz)
                    closed_form.push_back(sound_speed_m_s / 2.0 *
                                          std::hypot(nx / room.size_m[0], ny / room.size_m[1], nz / room.size_m[2]));
        const double axial_hz = sound_speed_m_s / (2.0 * room.size_m[0]);
        // Within 1 %, or a tenth of its bandwidth for a broad one: the damped room's mode lies at 28.5 to 28.9 Hz in
        // the file itself, as fits of 40 to 80 poles read it.
        const auto first = std::ranges::find_if(found, [&](const RoomMode& mode) {
            return std::abs(mode.freq_hz - axial_hz) < std::max(0.01 * axial_hz, 0.1 * 2.2 / mode.t60_s);
        });
        ASSERT_NE(first, found.end()) << name;
        // It rings longer than the diffuse field, and no longer than the images along its axis alone would make it,
        // whose spreading shortens it.
        const double axial_t60_s =
            -3.0 * std::numbers::ln10 * room.size_m[0] / sound_speed_m_s / std::log(room.reflection);
        EXPECT_GT(first->t60_s, 1.25 * fixtures::eyring_t60_s(room)) << name;
        EXPECT_LT(first->t60_s, axial_t60_s) << name;
        for (const RoomMode& mode : found) {
            const double nearest =
                *std::ranges::min_element(closed_form, {}, [&](double f) { return std::abs(f - mode.freq_hz); });
            EXPECT_LT(std::abs(nearest - mode.freq_hz), 2.2 / mode.t60_s / 2.0) << name << " at " << mode.freq_hz;
        }
    }
}

TEST(RoomModes, EachClearModeOfARoomUnderItsSchroederFrequencyIsFoundWithItsDecay) {
    // A 9.3 x 11.4 x 2.5 m room whose three lowest modes ring longer than its diffuse field and stand clear of each
    // other. Each rings at f = c/2 sqrt(sum (n/L)^2) and decays as often as a wave along it meets each pair of walls,
    // c cos(theta) / L times a second, each meeting taking ln(1/r) off; the spreading of the images shortens that.
    const Shoebox room{{9.31, 11.35, 2.48}, {0.45, 2.58, 1.64}, {8.40, 1.08, 1.05}, 0.8094};
    struct Expected {
        double freq_hz = 0.0, t60_s = 0.0;
    };
    std::vector<Expected> modes;
    for (const std::array<int, 3> order : {std::array{0, 1, 0}, std::array{1, 0, 0}, std::array{1, 1, 0}}) {
        const double freq_hz =
            sound_speed_m_s / 2.0 *
            std::hypot(order[0] / room.size_m[0], order[1] / room.size_m[1], order[2] / room.size_m[2]);
        double meetings = 0.0;
        for (std::size_t a = 0; a < 3; ++a)
            meetings +=
                sound_speed_m_s * order[a] * sound_speed_m_s / (2.0 * room.size_m[a] * freq_hz) / room.size_m[a];
        modes.push_back({freq_hz, 3.0 * std::numbers::ln10 / (meetings * -std::log(room.reflection))});
        ASSERT_GT(modes.back().t60_s, 1.25 * fixtures::eyring_t60_s(room));
    }
    for (const std::uint32_t fs : {44100U, 48000U, 96000U}) {
        const std::vector<RoomPosition> positions{{"Seat", Samples(image_source_response(room, 1.1, fs)), 0, fs}};
        const std::vector<RoomMode> found = compute_room_analysis(positions).modes;
        for (const Expected& mode : modes) {
            const auto nearest = std::ranges::min_element(
                found, {}, [&](const RoomMode& fitted) { return std::abs(fitted.freq_hz - mode.freq_hz); });
            ASSERT_NE(nearest, found.end()) << fs;
            EXPECT_NEAR(nearest->freq_hz, mode.freq_hz, 2.2 / mode.t60_s / 4.0) << fs << " Hz: " << mode.freq_hz;
            EXPECT_GT(nearest->t60_s / mode.t60_s, 0.75) << fs << " Hz: " << mode.freq_hz;
            EXPECT_LT(nearest->t60_s / mode.t60_s, 1.0) << fs << " Hz: " << mode.freq_hz;
        }
    }
}

TEST(RoomModes, ADecayAt0HzHidesNoModeAndMakesNone) {
    // A decay at 0 Hz, up to 60 dB over a mode that rings longer than the diffuse decay, with the mode and without:
    // past 45 dB, the range of the fit's subspace, when it is counted from the decay.
    const Ringing mode{25.0, 1.6, 0.02};
    for (const double offset : {0.0, 1.0, 10.0, 100.0, 1000.0})
        for (const bool with_mode : {true, false})
            for (const unsigned seed : {1U, 2U}) {
                std::vector<double> ir = noise_decay(1.1, 2.0, rate, seed);
                for (std::size_t i = 0; i < ir.size(); ++i) {
                    const double t = static_cast<double>(i) / rate;
                    ir[i] += offset * mode.amplitude * std::exp(-3.0 * std::numbers::ln10 * t / 1.2);
                    if (with_mode)
                        ir[i] += mode.amplitude * std::exp(-3.0 * std::numbers::ln10 * t / mode.t60_s) *
                                 std::sin(2.0 * std::numbers::pi * mode.freq_hz * t + 0.4);
                }
                const std::vector<RoomMode> found = fitted_modes(std::move(ir));
                const std::string name =
                    "0 Hz decay " + std::to_string(offset) + " times the mode, seed " + std::to_string(seed);
                if (!with_mode) {
                    EXPECT_THAT(found, testing::IsEmpty()) << name;
                    continue;
                }
                ASSERT_EQ(found.size(), 1U) << name;
                EXPECT_NEAR(found[0].freq_hz, mode.freq_hz, 0.3) << name;
                EXPECT_NEAR(found[0].t60_s / mode.t60_s, 1.0, 0.15) << name;
            }
}

} // namespace
} // namespace korvel::acoustics

namespace korvel::acoustics {
namespace {

constexpr std::array<std::uint32_t, 4> usual_rates{44100, 48000, 88200, 96000};

TEST(RoomModes, TheLowBandHoldsTheSameSamplesAtEveryRate) {
    // One band-limited response sampled at each rate: arrivals as Gaussian pulses 0.05 ms wide (nothing left of them
    // at 16 kHz), and two modes that rise over 2 ms after the direct sound. The direct sound lies at 9.6 ms, the fit's
    // first sample on the next whole millisecond 30 ms later, at every rate and every phase of it.
    struct Arrival {
        double delay_s, gain;
    };
    const std::array arrivals{Arrival{0.0, 1.0}, Arrival{0.0043, 0.6}, Arrival{0.0127, -0.45}, Arrival{0.0311, 0.3}};
    const std::array modes{Mode{37.3, 0.9}, Mode{121.7, 0.45}};
    for (const double direct_s : {0.0096, 0.01, 0.01037}) {
        std::vector<std::vector<double>> bands;
        for (const std::uint32_t fs : {32000U, 44100U, 48000U, 88200U, 96000U, 192000U}) {
            std::vector<double> ir(static_cast<std::size_t>(1.3 * fs));
            for (std::size_t i = 0; i < ir.size(); ++i) {
                const double t = static_cast<double>(i) / fs;
                for (const Arrival& arrival : arrivals)
                    ir[i] += arrival.gain * std::exp(-0.5 * std::pow((t - direct_s - arrival.delay_s) / 5e-5, 2.0));
                const double after = t - direct_s;
                if (after <= 0.0)
                    continue;
                const double rise = after < 0.002 ? 0.5 - 0.5 * std::cos(std::numbers::pi * after / 0.002) : 1.0;
                for (const Mode& mode : modes)
                    ir[i] += 0.02 * rise * std::exp(-3.0 * std::numbers::ln10 * after / mode.t60_s) *
                             std::sin(2.0 * std::numbers::pi * mode.freq_hz * after);
            }
            bands.push_back(low_band(ir, dsp::direct_sound_onset(ir, fs), fs).samples);
        }
        const double peak = std::ranges::max(bands.front(), {}, [](double x) { return std::abs(x); });
        for (const std::vector<double>& band : bands) {
            ASSERT_EQ(band.size(), bands.front().size()) << direct_s;
            double apart = 0.0;
            for (std::size_t i = 0; i < band.size(); ++i)
                apart = std::max(apart, std::abs(band[i] - bands.front()[i]));
            EXPECT_LT(apart, 1e-6 * peak) << direct_s;
        }
    }
}

TEST(RoomModes, TheSameRoomGivesTheSameModesAtEveryRate) {
    // Image-source rooms written at 192 kHz and resampled to each rate, the direct sound half a millisecond off the
    // whole milliseconds on which the fit starts: one response at four rates. Among them the 6 x 4.2 x 2.7 m room whose
    // mode at 114 Hz was listed at 44.1 kHz and not at 48 kHz.
    constexpr std::uint32_t written_rate = 192000;
    const std::vector<std::vector<fixtures::Shoebox>> rooms{
        {{{6.0, 4.2, 2.7}, {1.1, 1.3, 1.0}, {4.6, 2.9, 1.2}, 0.85}},
        {{{7.0, 5.0, 3.0}, {1.3, 1.7, 1.2}, {5.1, 3.2, 1.3}, 0.93},
         {{7.0, 5.0, 3.0}, {1.3, 1.7, 1.2}, {3.1, 2.1, 1.2}, 0.93}},
        {{{10.0, 7.0, 3.5}, {1.9, 2.2, 1.3}, {7.4, 4.6, 1.2}, 0.9}},
        {{{4.3, 3.1, 2.5}, {0.9, 2.1, 1.4}, {3.2, 0.8, 1.1}, 0.8}},
        {{{8.6, 5.2, 4.8}, {2.2, 3.8, 0.8}, {4.8, 0.8, 2.7}, 0.78}},
    };
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        std::vector<dsp::Signal> written;
        for (const fixtures::Shoebox& position : rooms[r]) {
            dsp::Signal& ir = written.emplace_back(image_source_response(position, 1.1, written_rate));
            const double onset_ms = static_cast<double>(dsp::direct_sound_onset(ir, written_rate)) * 1e3 / written_rate;
            const double lead_ms = 1.5 - (onset_ms - std::floor(onset_ms));
            ir.insert(ir.begin(), static_cast<std::size_t>(lead_ms * written_rate / 1e3), 0.0);
        }
        // At each rate, and last with each position at a rate of its own, fitted together all the same.
        std::vector<std::vector<RoomMode>> found;
        for (std::size_t k = 0; k <= usual_rates.size(); ++k) {
            std::vector<RoomPosition> measured;
            for (const dsp::Signal& ir : written) {
                const std::uint32_t fs =
                    usual_rates[(k < usual_rates.size() ? k : measured.size()) % usual_rates.size()];
                measured.push_back({"Seat", Samples(dsp::resample_signal(ir, written_rate, fs)), measured.size(), fs});
            }
            found.push_back(compute_room_analysis(measured).modes);
        }
        for (std::size_t k = 1; k < found.size(); ++k) {
            ASSERT_EQ(found[k].size(), found.front().size()) << "room " << r << ", fit " << k;
            for (std::size_t m = 0; m < found[k].size(); ++m) {
                const RoomMode& mode = found[k][m];
                const RoomMode& at_first = found.front()[m];
                EXPECT_NEAR(mode.freq_hz, at_first.freq_hz, 0.01 * 2.2 / at_first.t60_s) << "room " << r;
                EXPECT_NEAR(mode.t60_s / at_first.t60_s, 1.0, 0.01) << "room " << r;
                EXPECT_NEAR(mode.level_db, at_first.level_db, 0.1) << "room " << r;
            }
        }
    }
}

TEST(RoomModes, ADirectSoundJustAfterAWholeMillisecondGivesTheSameModesAtEveryRate) {
    // Rooms written at 192 kHz whose direct sound lies 0.02 to 0.05 ms after a whole millisecond: its first sample
    // within 20 dB of its top reads just before that millisecond at 44.1 kHz and just after it at the other rates. The
    // first room's four modes were one at 44.1 kHz.
    constexpr std::uint32_t written_rate = 192000;
    const std::array rooms{
        fixtures::Shoebox{{4.2112, 7.6222, 2.8795}, {3.3131, 3.7718, 2.1605}, {0.6717, 3.8469, 0.5358}, 0.7198},
        fixtures::Shoebox{{6.9217, 3.4887, 2.8418}, {5.8601, 1.4708, 0.6888}, {3.1148, 1.5656, 0.4399}, 0.6560},
    };
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const dsp::Signal written = image_source_response(rooms[r], 1.1, written_rate);
        std::vector<std::vector<RoomMode>> found;
        for (const std::uint32_t fs : {48000U, 44100U, 88200U, 96000U}) {
            const std::vector<RoomPosition> measured{
                {"Seat", Samples(dsp::resample_signal(written, written_rate, fs)), 0, fs}};
            found.push_back(compute_room_analysis(measured).modes);
        }
        ASSERT_FALSE(found.front().empty()) << "room " << r;
        for (std::size_t k = 1; k < found.size(); ++k) {
            ASSERT_EQ(found[k].size(), found.front().size()) << "room " << r << ", rate " << k;
            for (std::size_t m = 0; m < found[k].size(); ++m)
                EXPECT_NEAR(found[k][m].freq_hz, found.front()[m].freq_hz, 0.01 * 2.2 / found.front()[m].t60_s)
                    << "room " << r;
        }
    }
}

} // namespace
} // namespace korvel::acoustics
