#include "dsp/signal/spectrum.h"
#include "engine/driver/tests/support/measured_driver.h"
#include "engine/response/band_edges.h"
#include "engine/response/curve_chain.h"
#include "engine/response/filter_chain.h"
#include "engine/response/phase_view.h"

#include <gtest/gtest.h>

namespace korvel::engine {
namespace {

using namespace fixtures;
using dsp::FilterType;

TEST(CurveChain, ADelaySurvivesSmoothingAndWrappedPhaseKeepsEveryBin) {
    CurveChain chain{.smoothing_oct = 1.0 / 3, .gd_compensation_s = 0.001, .phase_compensation_s = 0.0015};
    const PlotCurves wrapped = plot_curves(pulse(96), rate, 16384, chain);
    EXPECT_EQ(wrapped.phase.size(), 8193u);
    EXPECT_NEAR(value_at(wrapped.phase, 1500.0), 90.0, 1e-6);
    EXPECT_NEAR(value_at(wrapped.group_delay, 1500.0), 0.001, 1e-12);

    chain.unwrap_phase = true;
    const PlotCurves unwrapped = plot_curves(pulse(96), rate, 16384, chain);
    EXPECT_EQ(unwrapped.phase.size(), unwrapped.magnitude.size());
    EXPECT_NEAR(value_at(unwrapped.phase, 1500.0), -270.0, 1e-6);
}

TEST(FilterChain, RingPaddingFollowsTheSlowestFilter) {
    const std::pair<dsp::IIRFilter, double> cases[] = {
        {{.gain_db = 6.0, .q = 2.0}, 0.02},
        {{.freq = 20.0, .gain_db = 40.0, .q = 1.0}, 16.0 * 10.0 / (20.0 * dsp::pi)},
        {{.filter_type = FilterType::Allpass2, .freq = 1.0, .q = 10.0}, 10.0},
        {{.filter_type = FilterType::Butterworth, .freq = 20.0, .order = 1}, 0.18006},
        {{.filter_type = FilterType::AsymLowShelf, .freq2 = 10.0, .q2 = 0.1}, 16.0 * 0.5 / (10.0 * dsp::pi)},
        {{.freq = 1.0, .enabled = false}, 0.02},
        {{.freq = 1.0, .q = std::nan("")}, 0.02},
    };
    for (const auto& [filter, seconds] : cases)
        EXPECT_NEAR(static_cast<double>(iir_ring_padding({&filter, 1}, rate)), seconds * rate, 1.0);
}

TEST(FilterChain, ItsPowerIsThatOfItsImpulseResponse) {
    const FilterChain chain{{dsp::peaking_biquad(3000.0, 6.0, 2.0, rate)}, {0.5, 0.5}};
    const dsp::Curve magnitude = dsp::magnitude_spectrum(apply_filter_chain(pulse(0), chain), rate, 16384);
    const std::array freqs_hz{0.0, 3000.0, 12000.0};
    const std::vector<double> powers = biquad_cascade_power(chain, freqs_hz, rate);
    for (std::size_t i = 0; i < freqs_hz.size(); ++i)
        EXPECT_NEAR(std::sqrt(powers[i]), value_at(magnitude, freqs_hz[i]), 1e-9);
    EXPECT_EQ(biquad_cascade_power({}, freqs_hz, rate), std::vector(3, 1.0));
}

TEST(FilterChain, OnlyCorrectionsBeforeTheIirStagePrecedeIt) {
    using enum dsp::Stage;
    const Samples magnitude{2.0};
    const Samples phase{0.0, 3.0};
    EXPECT_TRUE(pre_iir_correction_impulse({Iir, Magnitude, Phase}, magnitude, phase).empty());
    EXPECT_EQ(pre_iir_correction_impulse({Phase, Iir, Magnitude}, magnitude, phase), phase);
    EXPECT_EQ(pre_iir_correction_impulse({Phase, Magnitude, Iir}, magnitude, {}), magnitude);
    EXPECT_NEAR(pre_iir_correction_impulse({Phase, Magnitude, Iir}, magnitude, phase)[1], 6.0, 1e-12);
}

TEST(BandEdges, OnlyTheOuterCrossoversBoundTheLoudspeaker) {
    std::vector<project::Driver> drivers(2);
    drivers[0].has_lp_filter = drivers[0].has_hp_filter = drivers[1].has_hp_filter = true;
    drivers[0].hp = {{.type_index = dsp::CrossoverType::Butterworth, .freq = 30.0, .order = 2}};
    drivers[0].lp.freq = drivers[1].hp.freq = 2000.0;
    EXPECT_EQ(system_band_edges(drivers, {}), (dsp::CrossoverCorners{.high_pass = {{30.0, 12.0}}}));

    const dsp::IIRFilter global{.filter_type = FilterType::Bessel, .freq = 18e3, .pass_type = dsp::PassType::LowPass};
    EXPECT_EQ(system_band_edges(drivers, {&global, 1}).low_pass, (dsp::CrossoverCorner{18e3, 0.0}));
    drivers[1].enabled = false;
    EXPECT_EQ(system_band_edges(drivers, {}).low_pass, (dsp::CrossoverCorner{2000.0, 0.0}));
}

TEST(PhaseView, TimeCentringRemovesThePeaksDelayAndWrapsAgain) {
    const dsp::Curve phase{{10.0, 0.0}, {100.0, 134.0}, {1000.0, -170.0}};
    PhaseView view{.fs = rate, .reference_samples = 52.0, .lower_hz = 100.0, .upper_hz = 1000.0, .time_centred = true};
    EXPECT_EQ(phase_display_points(phase, {}, view), (dsp::Curve{{2.0, 134.0}, {3.0, -170.0}}));
    EXPECT_NEAR(phase_display_points(phase, pulse(100), view)[0].value, 170.0, 0.01);
    EXPECT_NEAR(phase_display_points(phase, pulse(100), view)[1].value, -170.0, 0.1);
    view.unwrapped = true;
    EXPECT_NEAR(phase_display_points(phase, pulse(100), view)[1].value, 190.0, 0.1);
}

TEST(PhaseView, FoldingKeepsTheSignOfAHalfTurn) {
    const std::pair<double, double> cases[] = {{180, 180},  {-180, -180}, {540, 180},     {-540, -180},     {190, -170},
                                               {-190, 170}, {720, 0},     {179.5, 179.5}, {900.25, -179.75}};
    for (const auto& [phase_deg, folded_deg] : cases)
        EXPECT_EQ(folded_phase_deg(phase_deg), folded_deg) << phase_deg;
}

} // namespace
} // namespace korvel::engine
