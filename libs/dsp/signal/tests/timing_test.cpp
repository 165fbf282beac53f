#include "dsp/signal/alignment.h"
#include "dsp/signal/harmonics.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/peak_timing.h"
#include "dsp/signal/pre_ring.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/statistics.h"
#include "dsp/signal/test_signals.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/time_window.h"
#include "dsp/signal/units.h"
#include "dsp/signal/wavelet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel::dsp {
namespace {

using namespace fixtures;

constexpr double fs = 48000.0;

TEST(PeakTiming, FindsAPeakBetweenSamples) {
    for (const double rate : {48000.0, 96000.0})
        for (const double position : {300.0, 300.25, 299.6})
            EXPECT_NEAR(ir_peak_position(smooth_pulse_at(position, 600), rate), position, 0.01);
    EXPECT_NEAR(ir_peak_phase_slope(impulse_at(500, 600), fs, 20), -two_pi * 480 / fs, 1e-9);
    EXPECT_EQ(ir_peak_position(Signal(100), fs), 99.0);
    EXPECT_EQ(ir_peak_position(Signal{1, 0, -1, 0}, 0.0), 2.0);
}

TEST(Resampling, KeepsTheSpectrumOfAnImpulseResponse) {
    const Signal pulse = smooth_pulse_at(400, 1000);
    EXPECT_EQ(resample_signal(pulse, fs, 44100).size(), 919u);
    EXPECT_TRUE(resample_signal(pulse, fs, 0).empty());
    EXPECT_TRUE(spectra_match(resample_signal(pulse, fs, 93750), 93750, pulse, fs, 0.01));
    EXPECT_FALSE(spectra_match(smooth_pulse_at(401, 1000), fs, pulse, fs, 0.01));
}

TEST(TimeWindow, FadesForHalfAMillisecondAfterEachTime) {
    const Signal ones(12, 1.0);
    EXPECT_LT(largest_difference(apply_time_window(ones, false, 0.5, 1.75, 4000),
                                 Signal{0, 0, 0, 0.5, 1, 1, 1, 1, 0.5, 0, 0, 0}),
              1e-12);
    EXPECT_EQ(apply_time_window(ones, false, 0, 100, 4000), ones);
    EXPECT_EQ(apply_time_window(ones, true, 5, 5, 4000), Signal(12));
    EXPECT_TRUE(apply_time_window({}, true, 0, 5, fs).empty());
}

TEST(TimeWindow, TheAdaptiveWindowKeepsTheBassLonger) {
    const auto bands = adaptive_window_bands(fs);
    ASSERT_EQ(bands.size(), 14u);
    EXPECT_NEAR(bands[5].extension_ms, 1.778, 1e-3);
    EXPECT_NEAR(bands[13].taper_ms, 682.7, 0.1);

    Signal ir = impulse_at(4800, 48001);
    const Signal direct = ir;
    EXPECT_LT(largest_difference(apply_time_window(ir, true, 0, 900, fs), direct), 1e-4);
    ir[4800 + 240] = 1.0;
    const Signal gated = apply_time_window(ir, true, 0, 102, fs);
    ASSERT_EQ(gated.size(), ir.size());
    const Curve spectrum = magnitude_spectrum(gated, fs, 0);
    EXPECT_NEAR(spectrum[27].value, 1.9, 0.15); // 20 Hz has both arrivals.
    for (std::size_t k = 8192; k < spectrum.size(); ++k)
        ASSERT_NEAR(spectrum[k].value, 1.0, 0.02);
}

TEST(Wavelet, ReconstructsWhatItSplit) {
    const Signal noise = white_noise(256);
    EXPECT_LT(largest_difference(cdf97_reconstruct(cdf97_decompose(noise, 13)), noise), 1e-12);
}

TEST(Alignment, FindsWholeDelaysAlsoAtTheStartAndInQuietResponses) {
    for (const double level : {1.0, 1e-18}) {
        for (const std::size_t position : {0, 2, 50, 130}) {
            Signal other = impulse_at(position, 200);
            scale(other, level);
            EXPECT_EQ(align_by_cross_correlation(impulse_at(50, 200), other, fs, alignment_window_ms), position - 50.0);
        }
    }
}

TEST(Alignment, TheCorrelationCorrectsAMisleadingPeak) {
    Signal reference(200), other(200);
    std::ranges::copy(Signal{1.0, 0.2, -0.99}, &reference[50]);
    std::ranges::copy(Signal{0.99, 0.2, -1.0}, &other[60]);
    EXPECT_NEAR(align_by_cross_correlation(reference, other, fs, 1.0), 10.0, 0.1);
}

// Two positions of a room whose rumble, a swing of 13 or 15 Hz with crests half as large again as their direct sounds
// and passing through 0 as each arrives, runs through the files: they are aligned by their direct sounds, 37 samples
// apart, which then add in full.
TEST(Alignment, RoomPositionsAlignByTheirDirectSoundsOverARumble) {
    std::vector<Signal> positions;
    for (const auto& [arrival, rumble_hz] : {std::pair{4800U, 15.0}, {4837U, 13.0}}) {
        Signal position(24000);
        for (std::size_t i = 0; i < position.size(); ++i)
            position[i] =
                1.5 * std::sin(two_pi * rumble_hz * (static_cast<double>(i) - static_cast<double>(arrival)) / fs);
        position[arrival] += 1.0;
        positions.push_back(std::move(position));
    }
    const std::vector<SignalView> irs{positions[0], positions[1]};
    const Signal average = average_aligned_irs(irs, fs, alignment_window_ms);
    EXPECT_NEAR(average[4800] - (average[4799] + average[4801]) / 2.0, 1.0, 0.01);
}

TEST(Alignment, ShiftsByFractionsOfASample) {
    const Signal pulse = smooth_pulse_at(100, 300);
    EXPECT_LT(largest_difference(fractional_shift(pulse, -7.3), smooth_pulse_at(92.7, 300)), 1e-9);
    EXPECT_LT(largest_difference(delay_with_tail(pulse, 250.5), smooth_pulse_at(350.5, 551)), 1e-9);
    EXPECT_EQ(delay_with_tail(pulse, -2.5).size(), 300u);
}

TEST(Alignment, AveragesAtTheTimeOfTheFirst) {
    const Signal first = impulse_at(50, 100), late = impulse_at(70, 120), broken{NAN};
    const std::vector<SignalView> irs{broken, first, late};
    EXPECT_LT(largest_difference(average_aligned_irs(irs, fs, alignment_window_ms), impulse_at(50, 120)), 1e-12);
    EXPECT_TRUE(average_aligned_irs(std::span(irs).first(1), fs, alignment_window_ms).empty());

    const Signal stimulus = white_noise(2000), inverse(stimulus.rbegin(), stimulus.rend());
    const Signal capture = delay_with_tail(stimulus, 30);
    Signal expected = capture;
    expected.resize(2037);
    const Signal later = delay_with_tail(stimulus, 37);
    EXPECT_LT(largest_difference(
                  average_aligned_sweeps(std::vector<SignalView>{capture, later}, inverse, fs, alignment_window_ms),
                  expected),
              1e-9);
}

TEST(Alignment, TheEndOfAResponseCountsAsRingingBeforeIt) {
    Signal ir(1000);
    ir[0] = 2.0;
    ir[990] = 1.0;
    const IrTimingMetrics metrics = ir_timing_metrics(ir, 1000);
    EXPECT_EQ(metrics.peak_index, 100u);
    EXPECT_DOUBLE_EQ(metrics.pre_peak_energy_pct, 20.0);
    EXPECT_DOUBLE_EQ(metrics.onset_to_peak_ms, 10.0);
    EXPECT_DOUBLE_EQ(metrics.centroid_offset_ms, 2.0);
}

TEST(HarmonicWindow, ClosesWhereTheSegmentMeetsItsNoiseFloor) {
    Signal segment(10000, 1e-6);
    segment[1000] = 1.0;
    const Signal gated = harmonic_auto_window(segment, 1000, fs);
    EXPECT_EQ(first_significant_index(gated), 760u);
    EXPECT_EQ(trim_near_zero_ends(gated).size(), 1481u - 760);
    EXPECT_EQ(gated[1000], 1.0);
    const WindowContext context = window_context_slice(gated, segment, 1000, 10);
    EXPECT_EQ(context.samples, Signal(&segment[750], &segment[1491]));
    EXPECT_EQ(context.peak_offset, 250.0);
    EXPECT_EQ(harmonic_auto_window(segment, 10000, fs), segment);
}

TEST(Harmonics, AManualGateComesWithItsContext) {
    const Signal pre = smooth_pulse_at(20000 - 4816.48, 19900);
    const Signal main = smooth_pulse_at(100, 4000);
    const auto result = ess_harmonic_irs(main, pre, fs, {20, 20000, 1}, 4096, HarmonicWindow{true, -1, 10});
    ASSERT_EQ(result.window_context_slices.size(), 4u);
    EXPECT_NEAR(result.harmonic_slices[0].size(), 11.5 * 48, 2);
    EXPECT_NEAR(first_peak_index(result.harmonic_slices[0]), result.harmonic_peak_samples[0], 3);
    EXPECT_EQ(result.window_context_peak_offsets[0], result.harmonic_peak_samples[0] + 11 * 48.0);

    EXPECT_TRUE(ess_harmonic_irs(main, pre, fs, {20, 20, 1}, 4096, {}).harmonic_slices.empty());
    for (const EssSweep sweep : {EssSweep{20, 20.0000001, 1e9}, {20, 20000, 1e-9}})
        EXPECT_EQ(ess_harmonic_irs(main, {}, fs, sweep, 4096, {}).harmonic_slices.size(), 4u);
}

TEST(TestSignal, IsPeriodicPinkNoisePeakingAtMinusSixDecibels) {
    const Signal second = test_signal(48000, 1.0);
    ASSERT_EQ(second.size(), 48000u);
    const SignalView period = SignalView(second).first(16384);
    EXPECT_EQ(largest_difference(period, SignalView(second).subspan(16384, 16384)), 0.0);
    EXPECT_NEAR(peak_level(period), 0.5011872336272722, 1e-15);
    const Curve spectrum = magnitude_spectrum(period, fs, 0);
    EXPECT_NEAR(amplitude_to_db(spectrum[1000].value / spectrum[100].value), -10.0, 0.01);
    EXPECT_TRUE(test_signal(48000, INFINITY).empty());
}

/// A steady tone of `amplitude` for 16 periods, then a peak of 1.
Signal ringing_before_peak(double amplitude) {
    Signal samples(300);
    for (std::size_t n = 0; n < 256; ++n)
        samples[n] = amplitude * std::sin(two_pi * (double(n) + 0.5) / 16);
    samples[256] = samples[257] = 0.5;
    samples[258] = 1;
    return samples;
}

TEST(PreRing, ASteadyToneBeforeThePeakIsAtItsOwnLevel) {
    // However the ear's weighting leans, an envelope of constant height keeps that height.
    for (const double amplitude : {0.1, 0.01})
        EXPECT_NEAR(pre_ring_level(ringing_before_peak(amplitude), fs).value(), amplitude_to_db(amplitude), 0.1);
    Signal silent(100);
    silent[50] = 1e-13;
    EXPECT_FALSE(pre_ring_level(silent, fs));
    EXPECT_FALSE(pre_ring_level(impulse_at(10, 100), fs)) << "too close to the start for a main lobe";
    EXPECT_FALSE(pre_ring_level(impulse_at(0, 100), fs));
    EXPECT_FALSE(pre_ring_level(ringing_before_peak(0.1), 0.0));
}

TEST(Statistics, RanksInTheTotalOrderAndAveragesTheTwoMiddleValues) {
    EXPECT_EQ(median({3.0, -1.0, 2.0}), 2.0);
    EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_EQ(median({7.0}), 7.0);
    std::vector<double> values{NAN, 5.0, -INFINITY, 1.0};
    EXPECT_EQ(element_of_rank(values, 0), -INFINITY);
    EXPECT_EQ(element_of_rank(values, 2), 5.0);
    EXPECT_TRUE(std::isnan(element_of_rank(values, 3)));
}

} // namespace
} // namespace korvel::dsp
