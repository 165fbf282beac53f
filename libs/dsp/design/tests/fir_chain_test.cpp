#include "dsp/design/fir_chain.h"

#include "dsp/design/crossover_fir.h"
#include "dsp/design/fir_length.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/levels.h"

#include <gtest/gtest.h>

namespace korvel::dsp::design_fixtures {
namespace {

const COR linear_cor{.causality = 0.0, .phase_enabled = true};

Signal centred_pulse(std::size_t n_taps) {
    return impulse_through({}, centre_index(n_taps), 1.0, n_taps);
}

TEST(FirChain, AThreeWayBrickwallSumsFlat) {
    for (const std::size_t n : {1024UZ, 1025UZ}) {
        const auto driver = [&](SignalView high, SignalView low) {
            return design_driver_fir({.cor = linear_cor, .low_pass = {low}, .high_pass = {high}, .n_taps = n, .fs = fs})
                .taps;
        };
        const Signal woofer = driver({}, design_crossover_fir(LP{{.freq = 600.0}}, n, fs));
        const Signal mid =
            driver(design_crossover_fir(HP{{.freq = 600.0}}, n, fs), design_crossover_fir(LP{{.freq = 3000.0}}, n, fs));
        Signal sum = driver(design_crossover_fir(HP{{.freq = 3000.0}}, n, fs), {});
        for (std::size_t i = 0; i < n; ++i) {
            sum[i] += woofer[i] + mid[i];
        }
        for (const double freq_hz : semitones(20.0, 20000.0)) {
            EXPECT_NEAR(level_db_at(sum, freq_hz), 0.0, 0.1) << n << " taps, " << freq_hz << " Hz";
        }
    }
}

TEST(FirChain, ThePeakStaysCentredWhateverTheNumberOfComponents) {
    for (const std::size_t n : {1024UZ, 1025UZ}) {
        const Signal pulse = centred_pulse(n);
        FirChainInput input{.cor = linear_cor, .correction_on = true, .n_taps = n, .fs = fs, .causal_alignment = true};
        for (SignalView* part : {&input.magnitude_fir, &input.phase_fir, &input.low_pass.taps, &input.high_pass.taps}) {
            EXPECT_DOUBLE_EQ(design_driver_fir(input).peak_ms, centre_index(n) / 48.0);
            *part = pulse;
        }
        input.correction_delay_ms = -1.0;
        EXPECT_EQ(first_peak_index(design_driver_fir(input).taps), centre_index(n) - 48);
    }
}

TEST(FirChain, AlignmentKeepsTheRingingOfMixedCausalities) {
    const Signal high = design_crossover_fir(HP{{CrossoverType::LinkwitzRiley, 300.0}}, 2048, fs);
    const Signal low = design_crossover_fir(LP{{CrossoverType::LinkwitzRiley, 3000.0}}, 2048, fs);
    const FirChainOutput output = design_driver_fir({.cor = linear_cor,
                                                     .low_pass = {low},
                                                     .high_pass = {high, 1.0},
                                                     .n_taps = 2048,
                                                     .fs = fs,
                                                     .causal_alignment = true});
    EXPECT_LT(output.peak_ms, 1023 / 48.0);
    for (const double freq_hz : semitones(200.0, 6000.0)) {
        EXPECT_NEAR(level_db_at(output.taps, freq_hz), level_db_at(high, freq_hz) + level_db_at(low, freq_hz), 0.1);
    }
}

TEST(FirChain, ShortComponentsAddOnlyTheirOwnDelay) {
    const Signal low = design_crossover_fir(LP{{.n_taps = 257}}, 4096, fs);
    const Signal pulse = centred_pulse(512);
    const COR cor{.causality = 0.0, .mag_n_taps = 512};
    const Signal taps = design_driver_fir({.cor = cor,
                                           .correction_on = true,
                                           .magnitude_fir = pulse,
                                           .low_pass = {low},
                                           .n_taps = 4096,
                                           .fs = fs,
                                           .correction_delay_ms = 1.0})
                            .taps;
    EXPECT_EQ(taps.size(), 4096);
    EXPECT_EQ(first_peak_index(taps), 255 + 128 + 48);
}

TEST(FirChain, TheGlobalFirIsCausalUnlessItCorrectsPhase) {
    const Signal pulse = centred_pulse(1024);
    EXPECT_FALSE(design_fir({.mag_enabled = false}, pulse, pulse, 1024, fs, 0.0));

    const Signal causal = design_fir({}, pulse, pulse, 1024, fs, 0.0).value();
    EXPECT_EQ(causal.size(), 1024);
    EXPECT_EQ(first_peak_index(causal), 0);
    const Signal with_phase = design_fir({.phase_enabled = true}, pulse, pulse, 1024, fs, 0.0).value();
    EXPECT_NEAR(first_peak_index(with_phase), 511, 2);
    EXPECT_NEAR(peak_level(with_phase), 1.0, 1e-9);
}

TEST(FirChain, TheFinalWindowFadesOnlyTheOuterFifths) {
    Signal taps(111, 1.0);
    taps[10] = 2.0;
    apply_final_window(taps, 5.0);
    EXPECT_NEAR(taps.front(), 1.0 / std::cyl_bessel_i(0.0, 5.0), 1e-6);
    EXPECT_NEAR(taps[100], std::cyl_bessel_i(0.0, 5.0 * std::sqrt(0.75)) / std::cyl_bessel_i(0.0, 5.0), 1e-9);
    EXPECT_EQ(taps[2], 1.0);
    EXPECT_EQ(taps[90], 1.0);
}

TEST(CrossoverFir, DegenerateRequestsGiveNoFilter) {
    EXPECT_TRUE(design_crossover_fir(LP{}, 0, fs).empty());
    EXPECT_TRUE(design_crossover_fir(LP{{CrossoverType{4}}}, 64, fs).empty());
    EXPECT_TRUE(design_crossover_fir(LP{{CrossoverType::Bessel}}, 64, -1.0).empty());
    EXPECT_EQ(kaiser_sinc_lowpass(3, 1000.0, 8.0, fs), (Signal{0.0, 1.0, 0.0}));
}

TEST(CrossoverFir, ACornerOutsideTheBandNeitherAliasesNorGivesNaN) {
    using enum CrossoverType;
    for (const CrossoverType type : {Brickwall, LinkwitzRiley, Butterworth, Bessel}) {
        EXPECT_NEAR(level_db_at(design_crossover_fir(LP{{type, fs - 1000.0}}, 1024, fs), 5000.0), 0.0, 0.01);
        EXPECT_LT(level_db_at(design_crossover_fir(HP{{type, fs - 1000.0}}, 1024, fs), 5000.0), -100.0);
        EXPECT_NEAR(level_db_at(design_crossover_fir(HP{{type, 0.0}}, 1024, fs), 5000.0), 0.0, 0.01);
    }
}

TEST(FirChain, ACausalCorrectionLeavesTheStopBandOfAHighPassIntact) {
    const Signal pulse = centred_pulse(4096);
    const Signal high = design_crossover_fir(HP{{.freq = 2000.0}}, 4096, fs);
    const COR causal_cor{.causality = 1.0};
    for (const double causality : {0.0, 0.5, 1.0}) {
        const Signal taps = design_driver_fir({.cor = causal_cor,
                                               .correction_on = true,
                                               .magnitude_fir = pulse,
                                               .high_pass = {high, causality},
                                               .n_taps = 4096,
                                               .fs = fs,
                                               .causal_alignment = true})
                                .taps;
        EXPECT_NEAR(level_db_at(taps, 10000.0), 0.0, 0.1) << causality;
        for (const double freq_hz : semitones(20.0, 1000.0)) {
            EXPECT_LT(level_db_at(taps, freq_hz), -75.0) << "causality " << causality << ", " << freq_hz << " Hz";
        }
    }
}

} // namespace
} // namespace korvel::dsp::design_fixtures
