#include "dsp/design/crossover_fir.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/causality.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::dsp::design_fixtures {
namespace {

/// A family and order whose low-pass and high-pass sum flat at linear and at minimum phase. A second-order
/// Linkwitz-Riley pair sums flat at minimum phase with its high-pass inverted.
struct FlatPair {
    CrossoverType type;
    std::uint32_t order;
};

constexpr FlatPair flat_pairs[] = {
    {CrossoverType::LinkwitzRiley, 2}, {CrossoverType::LinkwitzRiley, 4}, {CrossoverType::LinkwitzRiley, 8}};

/// The largest departure from flat of the pair's sum, an octave and a half on each side of the crossover.
double sum_departure_db(const FlatPair& pair, double freq_hz, std::size_t n_taps, double causality) {
    const auto side = [&](bool high_pass) {
        return blend_causality(design_crossover_fir(pair.type, pair.order, high_pass, n_taps, freq_hz, 8.0, fs),
                               causality);
    };
    Signal sum = side(true);
    const double high_sign = pair.type == CrossoverType::LinkwitzRiley && pair.order == 2 && causality > 0.0 ? -1 : 1;
    const Signal low = side(false);
    for (std::size_t i = 0; i < sum.size(); ++i)
        sum[i] = high_sign * sum[i] + low[i];
    double worst = 0.0;
    for (const double f : semitones(freq_hz / 3.0, std::min(freq_hz * 3.0, 20000.0)))
        worst = std::max(worst, std::abs(level_db_at(sum, f)));
    return worst;
}

// The linear-phase design follows its prototype deep into the stop band only where the filter holds some 170 periods
// of its crossover; shorter filters smooth the stop band, and the minimum phase of that smoothed magnitude is not the
// prototype's.
TEST(CrossoverCausality, PairsThatSumFlatStayFlatAtMinimumPhase) {
    for (const FlatPair& pair : flat_pairs) {
        for (const double freq_hz : {300.0, 1000.0, 2000.0, 8000.0}) {
            for (std::size_t n_taps = 512; n_taps <= 65536; n_taps *= 4) {
                if (static_cast<double>(n_taps) * freq_hz / fs < 170.0)
                    continue;
                EXPECT_LT(sum_departure_db(pair, freq_hz, n_taps, 0.0), 0.05);
                EXPECT_LT(sum_departure_db(pair, freq_hz, n_taps, 1.0), 0.05)
                    << crossover_type_name(pair.type) << " " << pair.order << ", " << freq_hz << " Hz, " << n_taps
                    << " taps";
            }
        }
    }
}

} // namespace
} // namespace korvel::dsp::design_fixtures
