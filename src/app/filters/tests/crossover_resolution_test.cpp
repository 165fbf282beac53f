#include "app/filters/crossover_resolution.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/pass_filter.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>

namespace korvel::app {
namespace {

using dsp::CrossoverType;
using project::CrossoverSide;

struct Crossover {
    std::size_t fs_idx;
    std::uint32_t fir_taps;
    std::size_t own_taps;
    double freq_hz;
};

project::Project with_low_pass(const Crossover& crossover) {
    project::Project project = project::project_of(1);
    project.fs_idx = crossover.fs_idx;
    project.n_taps = crossover.fir_taps;
    project.speakers[0].has_lp_filter = true;
    project.speakers[0].lp.freq = crossover.freq_hz;
    project.speakers[0].lp.n_taps = crossover.own_taps;
    return project;
}

CrossoverResolution resolution_of(const Crossover& crossover) {
    return crossover_resolution(with_low_pass(crossover), {0, CrossoverSide::Lp});
}

dsp::CrossoverSettings settings(CrossoverType type, std::uint32_t order, double freq_hz, double beta,
                                double causality = 0.0) {
    return {.type_index = type, .freq = freq_hz, .order = order, .kaiser_beta = beta, .causality = causality};
}

/// The level of taps at a frequency, by the defining sum.
double level_db(const dsp::Signal& taps, double freq_hz, double rate_hz) {
    std::complex<double> sum = 0.0;
    const double step = -2.0 * std::numbers::pi * freq_hz / rate_hz;
    for (std::size_t i = 0; i < taps.size(); ++i)
        sum += taps[i] * std::polar(1.0, step * static_cast<double>(i));
    return 20.0 * std::log10(std::abs(sum));
}

/// The level of the digital prototype that a Linkwitz-Riley, Butterworth or Bessel FIR takes its magnitude from.
double prototype_level_db(const dsp::CrossoverSettings& crossover, bool high_pass, double freq_hz, double rate_hz) {
    const dsp::ZeroPoleGain filter =
        dsp::design_pass_zpk(dsp::crossover_prototype(crossover.type_index), crossover.order, high_pass,
                             dsp::designable_freq(crossover.freq, rate_hz), rate_hz);
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * freq_hz / rate_hz);
    std::complex<double> response = filter.gain;
    for (const double zero : filter.zeros)
        response *= z - zero;
    for (const std::complex<double>& pole : filter.poles)
        response /= z - pole;
    return 20.0 * std::log10(std::abs(response));
}

/// Frequencies from the corner to an octave into the stop band, or to 0.4 of the rate where that comes first.
std::vector<double> octave_past(double freq_hz, bool high_pass, int points = 17,
                                double rate_hz = std::numeric_limits<double>::infinity()) {
    const double end = high_pass ? 0.5 : std::min(2.0, 0.4 * rate_hz / freq_hz);
    std::vector<double> freqs;
    for (int i = 0; i < points; ++i)
        freqs.push_back(freq_hz * std::pow(end, static_cast<double>(i) / (points - 1)));
    return freqs;
}

/// How far a designed Linkwitz-Riley, Butterworth or Bessel pass strays from its prototype over that octave.
double strays_db(const dsp::CrossoverSettings& crossover, bool high_pass, std::size_t taps, double rate_hz) {
    const dsp::Signal fir =
        dsp::design_causal_crossover_fir(crossover.type_index, crossover.order, high_pass, taps, crossover.freq,
                                         crossover.kaiser_beta, crossover.causality, rate_hz);
    double worst = 0.0;
    for (const double freq_hz : octave_past(crossover.freq, high_pass, 17, rate_hz))
        worst = std::max(worst, std::abs(level_db(fir, freq_hz, rate_hz) -
                                         prototype_level_db(crossover, high_pass, freq_hz, rate_hz)));
    return worst;
}

/// A Kaiser window's stop band, in dB below its pass band: the inverse of Kaiser's own relation of β to attenuation,
/// 0.1102 (A - 8.7) above 50 dB, 0.5842 (A - 21)^0.4 + 0.07886 (A - 21) from 21 dB.
double kaiser_stop_band_db(double beta) {
    if (beta >= 0.1102 * (50 - 8.7))
        return beta / 0.1102 + 8.7;
    double lo = 21;
    double hi = 50;
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (lo + hi);
        (0.5842 * std::pow(mid - 21, 0.4) + 0.07886 * (mid - 21) < beta ? lo : hi) = mid;
    }
    return lo;
}

/// How far above its window's stop band a Brickwall rises at worst over the octave past the one it is held to: a few
/// dB at most (Kaiser's relation is a fit) once its transition has ended an octave past its corner. A high-pass's stop
/// band lies between its corner and its mirror image below 0 Hz, whose ripples add: it stands up to 6 dB higher.
double brickwall_transition_left_db(const dsp::CrossoverSettings& crossover, bool high_pass, std::size_t taps,
                                    double rate_hz) {
    const dsp::Signal fir = dsp::design_crossover_fir(CrossoverType::Brickwall, 0, high_pass, taps, crossover.freq,
                                                      crossover.kaiser_beta, rate_hz);
    const double octave_hz = crossover.freq * (high_pass ? 0.5 : 2.0);
    double highest_db = -std::numeric_limits<double>::infinity();
    for (const double freq_hz : octave_past(octave_hz, high_pass, 65))
        if (freq_hz < 0.49 * rate_hz)
            highest_db = std::max(highest_db, level_db(fir, freq_hz, rate_hz));
    return highest_db + kaiser_stop_band_db(crossover.kaiser_beta) - (high_pass ? 20.0 * std::log10(2.0) : 0.0);
}

// Over characteristics, orders, sides, Kaiser β from 0 to 20, corners from 20 Hz to 5 kHz and every rate, the rule
// finds the taps that keep the designed crossover's slope to within 3 % (it reads the window's spectrum as a normal
// smoothing of the same RMS width, and a design's error ripples with its taps): the pass within 1 dB of its prototype,
// the Brickwall in its stop band, an octave past the corner. A fifth fewer do not keep it where the window sets them.
TEST(CrossoverResolution, TheFewestTapsKeepTheDesignedSlopeAndFewerDoNot) {
    std::mt19937 random(7);
    const auto pick = [&](double from, double to) { return std::uniform_real_distribution(from, to)(random); };
    int checked = 0;
    int tight = 0;
    while (checked < 240) {
        const auto type = static_cast<CrossoverType>(random() % 4);
        const std::uint32_t order = type == CrossoverType::LinkwitzRiley ? 2 * (1 + random() % 4) : 1 + random() % 8;
        const bool high_pass = random() % 2 == 1;
        const double rate_hz = project::sample_rate_at(random() % (project::max_fs_idx + 1));
        const double beta = std::array{0.0, 1.0, 2.0, 4.0, 8.0, 14.0, 20.0, pick(0.0, 20.0)}[random() % 8];
        const double causality = type != CrossoverType::Brickwall && random() % 4 == 0 ? 1.0 : 0.0;
        const dsp::CrossoverSettings crossover =
            settings(type, order, std::round(20.0 * std::pow(250.0, pick(0.0, 1.0))), beta, causality);
        const std::size_t least = least_crossover_taps(crossover, high_pass, rate_hz);
        if (least < 64 || least > 65536)
            continue;
        // Kaiser's relation of β to attenuation was fitted up to about 120 dB (β 12); past it, it promises more.
        if (type == CrossoverType::Brickwall && beta > 12.0)
            continue;
        // The prototype is sampled at 32768 frequencies: where they are too far apart to draw its slope, the design
        // strays from it whatever its taps.
        if (type != CrossoverType::Brickwall && rate_hz / 32768 > crossover.freq * (high_pass ? 0.5 : 1.0) / 32)
            continue;
        ++checked;
        const std::size_t enough = (least * 103 / 100) | 1;
        const std::size_t fewer = (least * 4 / 5) | 1;
        const bool windowed = causality == 0.0 && beta >= 4.0 && (type == CrossoverType::Brickwall || order >= 3);
        const auto what = testing::Message()
                          << crossover_type_name(type) << " " << order << (high_pass ? " HP " : " LP ")
                          << crossover.freq << " Hz at " << rate_hz << " Hz, β " << beta << ", causality " << causality
                          << ": " << least << " taps";
        if (type == CrossoverType::Brickwall) {
            EXPECT_LE(brickwall_transition_left_db(crossover, high_pass, enough, rate_hz), 6.0) << what;
            if (beta >= 8.0 && fewer >= 64) {
                EXPECT_GT(brickwall_transition_left_db(crossover, high_pass, fewer, rate_hz), 12.0) << what;
                ++tight;
            }
            continue;
        }
        EXPECT_LE(strays_db(crossover, high_pass, enough, rate_hz), slope_tolerance_db) << what;
        if (windowed && fewer >= 64) {
            EXPECT_GT(strays_db(crossover, high_pass, fewer, rate_hz), slope_tolerance_db) << what;
            ++tight;
        }
    }
    EXPECT_GT(tight, 50);
}

// Between linear and minimum phase, over causalities in twentieths from 0.05 to 0.95, characteristics, orders, sides,
// Kaiser β from 0 to 20 (which shapes no such blend), corners from 20 Hz to 20 kHz and every rate, the taps found
// keep the real design within 1 dB of its prototype over the octave past its corner; in most cases, half of them do
// not.
TEST(CrossoverResolution, TheFewestTapsKeepABlendOfPhasesToItsSlope) {
    std::mt19937 random(11);
    const auto pick = [&](double from, double to) { return std::uniform_real_distribution(from, to)(random); };
    int checked = 0;
    int tight = 0;
    while (checked < 160) {
        const auto type = static_cast<CrossoverType>(1 + random() % 3);
        const std::uint32_t order = type == CrossoverType::LinkwitzRiley ? 2 * (1 + random() % 4) : 1 + random() % 8;
        const bool high_pass = random() % 2 == 1;
        const double rate_hz = project::sample_rate_at(random() % (project::max_fs_idx + 1));
        const double beta = std::array{0.0, 4.0, 8.0, 20.0, pick(0.0, 20.0)}[random() % 5];
        const double causality = static_cast<double>(1 + random() % 19) / 20.0;
        const double freq_hz = std::round(20.0 * std::pow(1000.0, pick(0.0, 1.0)));
        if (freq_hz >= 0.45 * rate_hz || rate_hz / 32768 > freq_hz * (high_pass ? 0.5 : 1.0) / 32)
            continue;
        const dsp::CrossoverSettings crossover = settings(type, order, freq_hz, beta, causality);
        const std::size_t least = least_crossover_taps(crossover, high_pass, rate_hz);
        if (least < 64 || least > 32768)
            continue;
        ++checked;
        const auto what = testing::Message()
                          << crossover_type_name(type) << " " << order << (high_pass ? " HP " : " LP ") << freq_hz
                          << " Hz at " << rate_hz << " Hz, causality " << causality << ": " << least << " taps";
        EXPECT_LE(strays_db(crossover, high_pass, least, rate_hz), slope_tolerance_db) << what;
        if (strays_db(crossover, high_pass, (least / 2) | 1, rate_hz) > slope_tolerance_db)
            ++tight;
    }
    EXPECT_GT(tight, checked / 2);
}

// A Butterworth of order 8, a low-pass at 80 Hz at 48 kHz with three quarters of its minimum phase, needs some 6,500
// taps: a plain cut's rule asked 4,695.
TEST(CrossoverResolution, ASteepBlendOfPhasesIsNotUnderAsked) {
    const dsp::CrossoverSettings crossover = settings(CrossoverType::Butterworth, 8, 80, 0.0, 0.75);
    const std::size_t least = least_crossover_taps(crossover, false, 48000);
    EXPECT_LE(strays_db(crossover, false, least, 48000), slope_tolerance_db);
    EXPECT_GT(strays_db(crossover, false, 4695, 48000), slope_tolerance_db);
}

// Near minimum phase a blend has few taps before its time zero, and what they leave out there is no far asymptote:
// a pass almost at minimum phase asks about what it asks at minimum phase, where a blend of 0.95 once asked up to
// seventeen times what its design needs (a Linkwitz-Riley high-pass of order 2 at 31.5 Hz, 61,021 taps for 3,561).
TEST(CrossoverResolution, ABlendNearMinimumPhaseAsksWhatMinimumPhaseAsks) {
    struct Case {
        CrossoverType type;
        std::uint32_t order;
        bool high_pass;
        double freq_hz;
        double rate_hz;
    };
    const Case cases[] = {
        {CrossoverType::LinkwitzRiley, 2, true, 31.5, 192000}, {CrossoverType::LinkwitzRiley, 4, true, 80, 48000},
        {CrossoverType::LinkwitzRiley, 8, true, 20, 48000},    {CrossoverType::Butterworth, 1, true, 300, 48000},
        {CrossoverType::Butterworth, 8, false, 80, 48000},     {CrossoverType::Bessel, 4, true, 500, 96000},
        {CrossoverType::Bessel, 8, false, 200, 44100},
    };
    for (const Case& test : cases) {
        const auto least = [&](double causality) {
            return static_cast<double>(least_crossover_taps(
                settings(test.type, test.order, test.freq_hz, 0.0, causality), test.high_pass, test.rate_hz));
        };
        const double ratio = least(0.99) / least(1.0);
        EXPECT_GT(ratio, 0.75) << crossover_type_name(test.type) << " " << test.order << " at " << test.freq_hz;
        EXPECT_LT(ratio, 1.33) << crossover_type_name(test.type) << " " << test.order << " at " << test.freq_hz;
    }
    // A high-pass at 80 Hz three quarters of the way to minimum phase: its design keeps 1 dB from some 830 taps on.
    const dsp::CrossoverSettings walked = settings(CrossoverType::LinkwitzRiley, 4, 80, 0.0, 0.75);
    const std::size_t asked = least_crossover_taps(walked, true, 48000);
    EXPECT_LE(strays_db(walked, true, asked, 48000), slope_tolerance_db);
    EXPECT_GT(strays_db(walked, true, 801, 48000), slope_tolerance_db);
    EXPECT_LT(asked, 2 * 831);
}

// A Brickwall's transition, the main lobe of its window, ends an octave past its corner: at 48 kHz and β 8 (a lobe
// of sqrt(1 + (8/π)²) = 2.736 steps), a low-pass at 1 kHz needs 1 + 48 × 2.736 = 132.3, so 133 taps; the high-pass,
// whose octave is 500 Hz wide, 264.6, so 265; with no window (β 0), 49 and 97.
TEST(CrossoverResolution, ABrickwallsTransitionEndsAnOctavePastItsCorner) {
    const auto least = [](double beta, bool high_pass) {
        return least_crossover_taps(settings(CrossoverType::Brickwall, 4, 1000, beta), high_pass, 48000);
    };
    EXPECT_EQ(std::tuple(least(8, false), least(8, true), least(0, false), least(0, true)),
              std::tuple(std::size_t{133}, std::size_t{265}, std::size_t{49}, std::size_t{97}));
    // Away from linear phase its window is still its own.
    EXPECT_EQ(least_crossover_taps(settings(CrossoverType::Brickwall, 4, 1000, 8, 1.0), false, 48000), 133u);
}

// A wider window asks more taps; below β 4 the side lobes, not the main lobe, set how far it strays, and a
// Linkwitz-Riley, Butterworth or Bessel away from linear phase is its prototype cut, with no Kaiser window.
TEST(CrossoverResolution, TheTapsFollowTheWindowInUse) {
    const auto least = [](double beta, double causality = 0.0) {
        return least_crossover_taps(settings(CrossoverType::LinkwitzRiley, 4, 80, beta, causality), true, 48000);
    };
    EXPECT_LT(least(4), least(8));
    EXPECT_LT(least(8), least(20));
    EXPECT_EQ(least(0), least(4));
    EXPECT_EQ(least(2.5), least(4));
    EXPECT_EQ(least(20, 0.5), least(0, 0.5));
    // At minimum phase it is its prototype's impulse response, whose decay sets the taps: fewer than a plain cut's.
    EXPECT_EQ(least(20, 1.0), least(0, 1.0));
    EXPECT_LT(least(0, 1.0), least(0) / 3);
    EXPECT_EQ(least(-8), least(8)); // A window's β acts by its size.
}

// The taps in use are the crossover's own when shorter than the FIR, else the FIR's; the high-pass reads its own side.
TEST(CrossoverResolution, TheTapsInUseAndThoseItNeeds) {
    struct Case {
        Crossover crossover;
        std::size_t taps;
        double resolution_hz;
    };
    const Case cases[] = {
        {{1, 4096, 512, 80}, 512, 93.75},    // The crossover's own taps are the shorter.
        {{1, 4096, 0, 80}, 4096, 11.71875},  // It follows the FIR.
        {{1, 1024, 4096, 80}, 1024, 46.875}, // Its own are longer than the FIR, which bounds them.
        {{0, 4096, 0, 100}, 4096, 44100.0 / 4096},
    };
    for (const Case& test : cases) {
        const CrossoverResolution resolution = resolution_of(test.crossover);
        const project::Project project = with_low_pass(test.crossover);
        const std::size_t least = least_crossover_taps(project.speakers[0].lp, false, project.sample_rate());
        EXPECT_EQ(std::tuple(resolution.taps, resolution.resolution_hz, resolution.least_taps, resolution.enough()),
                  std::tuple(test.taps, test.resolution_hz, least, test.taps >= least))
            << test.crossover.freq_hz;
    }
    project::Project high = with_low_pass({1, 8192, 0, 3000});
    high.speakers[0].has_hp_filter = true;
    high.speakers[0].hp.freq = 100;
    high.speakers[0].hp.n_taps = 512;
    const CrossoverResolution high_pass = crossover_resolution(high, {0, CrossoverSide::Hp});
    EXPECT_EQ(high_pass.least_taps, least_crossover_taps(high.speakers[0].hp, true, 48000));
    EXPECT_GT(high_pass.least_taps, least_crossover_taps(high.speakers[0].hp, false, 48000));
    EXPECT_FALSE(high_pass.enough());
    EXPECT_TRUE(crossover_resolution(high, {0, CrossoverSide::Lp}).enough());

    // Exactly the fewest is enough; two fewer (one fewer is even, and designs as many) are not.
    const std::size_t least = resolution_of({1, 65536, 0, 80}).least_taps;
    EXPECT_TRUE(resolution_of({1, 65536, least, 80}).enough());
    EXPECT_FALSE(resolution_of({1, 65536, least - 2, 80}).enough());
}

// More taps come from the crossover's own while the FIR has them, else from the FIR while the project allows it, and
// from both where the crossover's own would stop short of them.
TEST(CrossoverResolution, MoreTapsComeFromWhereTheyCan) {
    const std::size_t at_80_hz = resolution_of({1, 4096, 0, 80}).least_taps; // A Brickwall low-pass at β 8: 1643.
    const auto short_fir = static_cast<std::uint32_t>(at_80_hz - 2);
    const std::pair<Crossover, MoreTaps> cases[] = {
        {{1, 4096, 64, 80}, MoreTaps::Own},
        {{1, short_fir, 0, 80}, MoreTaps::Fir},        // It follows the FIR.
        {{1, short_fir, at_80_hz, 80}, MoreTaps::Fir}, // Its own, cut to the FIR's, would serve a longer one.
        {{1, short_fir, 64, 80}, MoreTaps::OwnAndFir}, // Its own would stay at 64 in a longer FIR.
        {{1, short_fir, short_fir, 80}, MoreTaps::OwnAndFir},
        {{1, 4096, 0, 1}, MoreTaps::Neither},
    };
    for (const auto& [crossover, more] : cases) {
        const project::Project project = with_low_pass(crossover);
        EXPECT_EQ(more_taps(project, crossover_resolution(project, {0, CrossoverSide::Lp})), more) << crossover.freq_hz;
    }
}

TEST(CrossoverResolution, NoLengthServesAFrequencyOfZeroOrLessOrTooSmallToResolve) {
    for (const double freq_hz : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
        const CrossoverResolution resolution = resolution_of({1, 65536, 0, freq_hz});
        EXPECT_EQ(resolution.least_taps, std::numeric_limits<std::size_t>::max()) << freq_hz;
        EXPECT_FALSE(resolution.enough()) << freq_hz;
    }
}

} // namespace
} // namespace korvel::app
