#include "dsp/design/crossover_fir.h"
#include "dsp/design/fir_chain.h"
#include "dsp/design/tests/support/design_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace korvel::dsp::design_fixtures {
namespace {

struct Family {
    CrossoverType type;
    FilterType prototype;
    std::uint32_t order;
};

constexpr Family families[] = {
    {CrossoverType::LinkwitzRiley, FilterType::LinkwitzRiley, 2},
    {CrossoverType::LinkwitzRiley, FilterType::LinkwitzRiley, 4},
    {CrossoverType::LinkwitzRiley, FilterType::LinkwitzRiley, 8},
    {CrossoverType::Butterworth, FilterType::Butterworth, 1},
    {CrossoverType::Butterworth, FilterType::Butterworth, 4},
    {CrossoverType::Butterworth, FilterType::Butterworth, 8},
    {CrossoverType::Bessel, FilterType::Bessel, 2},
    {CrossoverType::Bessel, FilterType::Bessel, 4},
    {CrossoverType::Bessel, FilterType::Bessel, 8},
};

std::string name_of(const Family& family, double freq_hz, std::size_t n_taps, double causality) {
    return std::string(crossover_type_name(family.type)) + " " + std::to_string(family.order) + ", " +
           std::to_string(freq_hz) + " Hz, " + std::to_string(n_taps) + " taps, causality " + std::to_string(causality);
}

/// The digital prototype pair at one crossover: the impulse responses through its sections.
struct Prototype {
    Signal low;
    Signal high;

    Prototype(const Family& family, double freq_hz)
        : low(impulse_through({low_pass(family.prototype, freq_hz, family.order)}, 0, 1.0, 32768)),
          high(impulse_through({high_pass(family.prototype, freq_hz, family.order)}, 0, 1.0, 32768)) {}

    /// Whether `n_taps` hold the minimum-phase pass: less than 1e-11 of the energy of either comes after them.
    bool fits_causally(std::size_t n_taps) const {
        return tail_share(low, n_taps) < 1e-11 && tail_share(high, n_taps) < 1e-11;
    }

    static double tail_share(SignalView ir, std::size_t n_taps) {
        double all = 0.0;
        double tail = 0.0;
        for (std::size_t i = 0; i < ir.size(); ++i) {
            all += ir[i] * ir[i];
            tail += i >= n_taps ? ir[i] * ir[i] : 0.0;
        }
        return tail / all;
    }
};

/// A second-order Linkwitz-Riley pair sums flat at minimum phase with its high-pass inverted.
double high_pass_sign(const Family& family, double causality) {
    return family.type == CrossoverType::LinkwitzRiley && family.order == 2 && causality > 0.0 ? -1.0 : 1.0;
}

/// Whether the windowed linear-phase design holds the pair: a Linkwitz-Riley pair always sums as its prototype, being
/// complementary in magnitude; the others need some 40 periods of the crossover in the taps, as the window smooths a
/// corner that is not.
bool fits_linearly(const Family& family, double freq_hz, std::size_t n_taps) {
    return family.type == CrossoverType::LinkwitzRiley || static_cast<double>(n_taps) * freq_hz / fs >= 40.0;
}

/// The largest departure of the pair's sum from the prototype pair's, an octave and a half on each side of the
/// crossover, as the level in dB that a unit response departs by as much: from the sum of the magnitudes at linear
/// phase, from the sum of the responses at minimum phase (time zero at tap 1). Near the notch that some families sum
/// to, a level in dB would judge rounding.
double sum_departure_db(const Family& family, const Prototype& prototype, double freq_hz, std::size_t n_taps,
                        double causality) {
    const auto side = [&](bool high_pass) {
        return design_causal_crossover_fir(family.type, family.order, high_pass, n_taps, freq_hz, 8.0, causality, fs);
    };
    const double sign = high_pass_sign(family, causality);
    Signal sum = side(true);
    const Signal low = side(false);
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] = sign * sum[i] + low[i];
    double worst = 0.0;
    for (const double f : semitones(freq_hz / 3.0, std::min(freq_hz * 3.0, 20000.0))) {
        const Complex low_at = response_at(prototype.low, f);
        const Complex high_at = response_at(prototype.high, f);
        const double departure = causality > 0.0
                                     ? std::abs(response_at(sum, f, 1) - (low_at + sign * high_at))
                                     : std::abs(std::abs(response_at(sum, f)) - std::abs(low_at) - std::abs(high_at));
        worst = std::max(worst, departure);
    }
    return 20.0 * std::log10(1.0 + worst);
}

/// The largest difference in degrees between the minimum-phase pass's phase, time zero at tap 1, and its prototype's,
/// where the prototype is above -60 dB.
double minimum_phase_departure_deg(const Family& family, SignalView prototype, bool high_pass, double freq_hz,
                                   std::size_t n_taps) {
    const Signal taps =
        design_causal_crossover_fir(family.type, family.order, high_pass, n_taps, freq_hz, 8.0, 1.0, fs);
    double worst = 0.0;
    for (const double f : semitones(20.0, 20000.0)) {
        const Complex expected = response_at(prototype, f);
        if (std::abs(expected) > 1e-3)
            worst = std::max(worst, std::abs(std::arg(response_at(taps, f, 1) / expected)) * 180.0 / std::numbers::pi);
    }
    return worst;
}

// Each family at low, middle and high orders, from 300 Hz to 8 kHz and from 512 taps to the most the fields take:
// wherever the taps hold the prototype, the pair sums as the prototype pair does within 0.05 dB, and the minimum-phase
// passes take the prototype's phase within a degree. The minimum phase is the prototype's own, so a pair holds at
// minimum phase wherever its impulse response has died away within the taps: a Linkwitz-Riley LR8 pair at 300 Hz sums
// flat from 512 taps on and takes its prototype's phase from 1,024.
TEST(CrossoverCausality, PairsSumAsTheirPrototypesAndTakeItsMinimumPhase) {
    for (const Family& family : families) {
        for (const double freq_hz : {300.0, 1000.0, 8000.0}) {
            const Prototype prototype(family, freq_hz);
            for (const std::size_t n_taps : {512uz, 1024uz, 4096uz, 65536uz}) {
                if (fits_linearly(family, freq_hz, n_taps)) {
                    EXPECT_LT(sum_departure_db(family, prototype, freq_hz, n_taps, 0.0), 0.05)
                        << name_of(family, freq_hz, n_taps, 0.0);
                }
                if (!prototype.fits_causally(n_taps))
                    continue;
                EXPECT_LT(sum_departure_db(family, prototype, freq_hz, n_taps, 1.0), 0.05)
                    << name_of(family, freq_hz, n_taps, 1.0);
                EXPECT_LT(minimum_phase_departure_deg(family, prototype.low, false, freq_hz, n_taps), 1.0)
                    << name_of(family, freq_hz, n_taps, 1.0) << ", low-pass";
                EXPECT_LT(minimum_phase_departure_deg(family, prototype.high, true, freq_hz, n_taps), 1.0)
                    << name_of(family, freq_hz, n_taps, 1.0) << ", high-pass";
            }
        }
    }
}

// Between linear and minimum phase each pass takes the fraction B of its minimum phase. The minimum phases of a
// Linkwitz-Riley pair of order N lie N quarter turns apart at every frequency, so its blend sums to
// |L| + exp(j B N pi / 2) |H|: an LR4 notches at its crossover at B = 0.5, an LR8 at 0.25 and 0.75 and is flat at 0.5.
TEST(CrossoverCausality, BlendedLinkwitzRileyPairsSumAsTheFractionOfTheirMinimumPhase) {
    constexpr std::size_t n_taps = 4096;
    constexpr double freq_hz = 1000.0;
    for (const std::uint32_t order : {2u, 4u, 8u}) {
        const Family family{CrossoverType::LinkwitzRiley, FilterType::LinkwitzRiley, order};
        const Prototype prototype(family, freq_hz);
        for (const double causality : {0.25, 0.5, 0.75}) {
            const auto side = [&](bool high_pass) {
                return design_causal_crossover_fir(family.type, order, high_pass, n_taps, freq_hz, 8.0, causality, fs);
            };
            Signal sum = side(true);
            const Signal low = side(false);
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += low[i];
            const Complex turn = std::polar(1.0, causality * order * std::numbers::pi / 2.0);
            double worst = 0.0;
            for (const double f : semitones(freq_hz / 3.0, freq_hz * 3.0)) {
                const Complex expected =
                    std::abs(response_at(prototype.low, f)) + turn * std::abs(response_at(prototype.high, f));
                worst = std::max(worst, std::abs(std::abs(response_at(sum, f)) - std::abs(expected)));
            }
            EXPECT_LT(20.0 * std::log10(1.0 + worst), 0.05) << name_of(family, freq_hz, n_taps, causality);
        }
    }
}

// The driver's chain designs a crossover that names its prototype at its causality from that prototype: an LR8 pair at
// 300 Hz on two drivers of 1,024 taps sums flat, where the minimum phase of its windowed taps was up to 15 dB off.
TEST(CrossoverCausality, TheDriverChainTakesTheMinimumPhaseOfThePrototype) {
    const COR cor;
    const auto driver = [&](bool high_pass) {
        const CrossoverSettings settings{CrossoverType::LinkwitzRiley, 300.0, 8, 8.0, 1.0};
        const Signal taps = design_crossover_fir(settings.type_index, settings.order, high_pass, 1024, settings.freq,
                                                 settings.kaiser_beta, fs);
        const FirComponent component{taps, settings.causality, CrossoverPrototype{settings, high_pass, fs}};
        return design_driver_fir({.cor = cor,
                                  .low_pass = high_pass ? FirComponent{} : component,
                                  .high_pass = high_pass ? component : FirComponent{},
                                  .n_taps = 1024,
                                  .fs = fs})
            .taps;
    };
    Signal sum = driver(true);
    const Signal low = driver(false);
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] += low[i];
    for (const double f : semitones(100.0, 900.0))
        EXPECT_NEAR(level_db_at(sum, f), 0.0, 0.05) << f << " Hz";
}

// Every length designs finite taps on either side. A period's half-rate bin sits at an angle that may round a hair past
// π, where the zeros there once took the logarithm of a negative cosine and turned every tap of the design into NaN: a
// Butterworth low-pass of order 7 at 200 Hz and 93,750 Hz came out all NaN at 13, 715 and 719 taps, among others.
TEST(CrossoverCausality, EveryLengthOfABlendDesignsFiniteTaps) {
    std::vector<std::size_t> lengths = {715, 719};
    for (std::size_t n_taps = 3; n_taps <= 400; ++n_taps)
        lengths.push_back(n_taps);
    for (const bool high_pass : {false, true})
        for (const std::size_t n_taps : lengths) {
            const Signal taps = design_causal_crossover_fir(CrossoverType::Butterworth, 7, high_pass, n_taps, 200.0,
                                                            0.0, 0.55, 93750.0);
            ASSERT_TRUE(std::ranges::all_of(taps, [](double tap) { return std::isfinite(tap); }))
                << (high_pass ? "high-pass, " : "low-pass, ") << n_taps << " taps";
        }
}

} // namespace
} // namespace korvel::dsp::design_fixtures
