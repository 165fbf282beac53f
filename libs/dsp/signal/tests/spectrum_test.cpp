#include "base/parallel.h"
#include "dsp/signal/band.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace korvel::dsp {
namespace {

using namespace fixtures;

constexpr double fs = 48000.0;

TEST(Fft, RoundTripsAnyLengthWhileOtherThreadsPlan) {
    parallel_for(200, [](std::size_t i) {
        const Signal signal = white_noise(i % 50 + 1);
        EXPECT_LT(largest_difference(irfft(rfft_padded(signal, signal.size()), signal.size()), signal), 1e-14);
    });
}

TEST(Fft, SharesOutALongTransformFromAnyThreadAndKeepsItsBins) {
    // Transforms of 2^20 points run their parts on the pool, here both from its workers and from the caller at once:
    // a cosine on bin b has n / 2 there and nothing elsewhere, and comes back whole.
    constexpr std::size_t n = std::size_t{1} << 20;
    parallel_for(4, [](std::size_t i) {
        const std::size_t bin = 1000 + 77 * i;
        Signal signal(n);
        for (std::size_t t = 0; t < n; ++t)
            signal[t] = std::cos(two_pi * static_cast<double>(bin * t % n) / static_cast<double>(n));
        const std::vector<Complex> bins = rfft_padded(signal, n);
        double stray = 0.0;
        for (std::size_t k = 0; k < bins.size(); ++k)
            if (k != bin)
                stray = std::max(stray, std::abs(bins[k]));
        EXPECT_NEAR(bins[bin].real(), static_cast<double>(n) / 2.0, 1e-6) << i;
        EXPECT_LT(stray, 1e-6) << i;
        EXPECT_LT(largest_difference(irfft(bins, n), signal), 1e-12) << i;
    });
}

TEST(Fft, ComplexTransformsOfEveryPlanPutAToneOnItsBinAndComeBack) {
    // Powers of two on both sides of the lengths planned without a buffer, and lengths that are not.
    for (const std::size_t n : {1024UZ, 2048UZ, 4096UZ, 8192UZ, 16384UZ, 32768UZ, 65536UZ, 4099UZ, 12000UZ}) {
        const std::size_t bin = n / 3 + 1;
        std::vector<Complex> tone(n);
        for (std::size_t t = 0; t < n; ++t)
            tone[t] = std::polar(1.0, two_pi * static_cast<double>(bin * t % n) / static_cast<double>(n));
        std::vector<Complex> bins = tone;
        forward_fft_plan(n).process(bins);
        double stray = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            if (k != bin)
                stray = std::max(stray, std::abs(bins[k]));
        EXPECT_NEAR(std::abs(bins[bin] - static_cast<double>(n)), 0.0, 1e-9 * static_cast<double>(n)) << n;
        EXPECT_LT(stray, 1e-9 * static_cast<double>(n)) << n;
        inverse_fft_plan(n).process(bins);
        double error = 0.0;
        for (std::size_t t = 0; t < n; ++t)
            error = std::max(error, std::abs(bins[t] / static_cast<double>(n) - tone[t]));
        EXPECT_LT(error, 1e-12) << n;
    }
}

TEST(Spectrum, AnOnsetBeyondHalfTheTransformKeepsItsDelay) {
    const ResponseCurve response = ir_to_response_from_onset(impulse_at(10000, 12000), fs, 16384);
    ASSERT_EQ(response.size(), 8193u);
    EXPECT_EQ(response.back().freq_hz, fs / 2);
    const Signal delays_s = curve_values(group_delay_from_phase(response_to_phase_pairs(response)));
    EXPECT_LT(largest_difference(delays_s, Signal(8193, 10000 / fs)), 1e-9);
}

TEST(Spectrum, EmptyAndSilentResponses) {
    EXPECT_EQ(ir_to_frequency_response({}, fs, 0), ResponseCurve(1));
    EXPECT_TRUE(ir_to_response_from_onset({}, fs, 256).empty());
    EXPECT_EQ(magnitude_spectrum_from_onset(Signal(9), fs, 3), (Curve{{0, 0}, {12000, 0}, {24000, 0}}));
}

TEST(Phase, WrapsIntoOneTurn) {
    const Curve phase{{1, 3.5 * pi}, {2, 2.5 * pi}, {3, pi}, {4, -pi}, {5, -2.5 * pi}};
    EXPECT_LT(largest_difference(curve_values(phase_to_wrapped_degrees(phase)), Signal{-90, 90, -180, -180, -90}),
              1e-9);
}

TEST(Phase, APureDelaySurvivesSmoothingAndCanBeRemoved) {
    const ResponseCurve response = ir_to_frequency_response(impulse_at(48, 64), fs, 1024);
    const Curve phase = response_to_phase_pairs(response);
    EXPECT_LT(largest_difference(curve_values(smooth_phase_detrended(phase, 1.0 / 3)), curve_values(phase)), 1e-9);
    EXPECT_LT(largest_difference(curve_values(unwrap_phase_minus_slope(response, -two_pi * 0.001)), Signal(512)), 1e-9);
}

TEST(Smoothing, NarrowsTowardsTheStopBandOfSteepCrossovers) {
    const CrossoverCorners corners{.low_pass = CrossoverCorner{4000, 0}, .high_pass = CrossoverCorner{100, 24}};
    const double third = 1.0 / 3, quarter_octave = std::exp2(0.25);
    const Curve expected{{50, 0.171875}, {100 * quarter_octave, (0.171875 + third) / 2},  {142, third},
                         {2800, third},  {4000 / quarter_octave, (1.0 / 96 + third) / 2}, {8000, 1.0 / 96}};
    for (const auto [freq_hz, half_width] : expected)
        EXPECT_NEAR(steep_crossover_half_width(corners, freq_hz, third), half_width, 1e-12) << freq_hz;

    const Curve wall = sampled_curve(8001, 1.0, [](double f) { return f < 4000 ? 1.0 : 0.0; });
    EXPECT_GT(smooth_fractional_octave(wall, third)[4200].value, 0.2);
    EXPECT_EQ(smooth_fractional_octave(wall, third, corners)[4200].value, 0.0);
    EXPECT_EQ(smooth_fractional_octave(wall, 0.0), wall);
}

TEST(Band, CutsHoldsOrContinuesACurveBeyondTheEdges) {
    const Curve reference = sampled_curve(200, 10.0, [](double f) { return f >= 100 && f <= 1000 ? 1.0 : 0.001; });
    const Curve curve = sampled_curve(200, 10.0, [](double f) { return f >= 100 && f <= 1000 ? 2 * f : -7.0; });
    EXPECT_EQ(find_band_edges(curve, reference, {-20}), Curve(&curve[10], &curve[101]));
    EXPECT_EQ(find_band_edges(curve, reference, {-20, true, false}).size(), 190u);
    EXPECT_TRUE(find_band_edges(curve, Curve(5), {-20}).empty());
    EXPECT_EQ(hold_outside_band(curve, reference, {-20}),
              sampled_curve(200, 10.0, [](double f) { return 2 * std::clamp(f, 100.0, 1000.0); }));
    EXPECT_EQ(extrapolate_outside_band(curve, reference, {-20}),
              sampled_curve(200, 10.0, [](double f) { return 2 * f; }));
    EXPECT_EQ(extrapolate_outside_band(curve, {}, {-20}), curve);
}

TEST(Band, TheDetailCurveShowsAModeAndNoOverallLevel) {
    Signal ir(24000);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = 10.0 * (i == 0) + 0.02 * std::exp(-20.0 * i / fs) * std::cos(two_pi * 60.0 * i / fs);
    const Curve detail = lf_detail_curve(ir, fs).value();
    EXPECT_NEAR(std::ranges::max(detail, {}, &CurvePoint::value).freq_hz, 60.0, 2.0);
    EXPECT_NEAR(detail.back().value, 0.0, 0.1);
    EXPECT_FALSE(lf_detail_curve(Signal{1.0, NAN}, fs));
}

TEST(Band, TheDetailCurveOfAUnitImpulseIsFlatAtZeroAndOfNothingIsNone) {
    Signal impulse(4800);
    impulse[0] = 1.0;
    const Curve detail = lf_detail_curve(impulse, 48000.0).value();
    EXPECT_GE(detail.size(), 16u);
    EXPECT_GE(detail.front().freq_hz, 15.0);
    EXPECT_LE(detail.back().freq_hz, 600.0);
    for (const CurvePoint& point : detail)
        EXPECT_NEAR(point.value, 0.0, 1e-9) << point.freq_hz;
    // A rate too low for 16 points between 15 and 600 Hz, no rate, or no samples: nothing to show.
    for (const double rate : {0.0, -48000.0, double(NAN), 20.0})
        EXPECT_FALSE(lf_detail_curve(impulse, rate)) << rate;
    EXPECT_FALSE(lf_detail_curve(Signal{}, 48000.0));
    EXPECT_FALSE(lf_detail_curve(Signal{1.0, INFINITY}, 48000.0));
}

TEST(PlotThinning, KeepsTheBassAndEverFewerPointsAbove) {
    const Curve curve = sampled_curve(20001, 1.0, [](double f) { return -f; });
    const Signal kept = curve_frequencies(resample_plot_data(curve));
    EXPECT_EQ(Signal(&kept[499], &kept[503]), (Signal{499, 500, 501, 503}));
    EXPECT_EQ(Signal(&kept[874], &kept[877]), (Signal{1247, 1249, 1252}));
    EXPECT_EQ(kept.back() - kept.end()[-2], 32.0);
    EXPECT_EQ(resample_plot_data(Curve{{9000, 0}, {NAN, 0}, {600, 0}, {601, 0}, {602, 0}}),
              (Curve{{9000, 0}, {600, 0}, {602, 0}}));
}

TEST(Interpolation, SortsPointsAndRollsOffBeyondThem) {
    EXPECT_EQ(interpolate_points(Signal{1, 1}, Signal{2, 3}).error(), "Not enough unique x points");
    EXPECT_EQ(interpolate_points(Signal{1, 2, 3}, Signal{2, 3}).error(), "Invalid input sizes");
    const auto flat = interpolate_points(Signal{400, 100, 100}, Signal{8, 5, 8}).value();
    EXPECT_EQ(flat.evaluate_with_rolloff(50, {true, false}), 2.0);
    EXPECT_EQ(flat.evaluate_with_rolloff(800, {true, false}), 8.0);
    EXPECT_EQ(flat.evaluate_with_rolloff(800, {false, true}), 2.0);
    EXPECT_EQ(flat.evaluate_with_rolloff(0, {true, true}), 1e-20);
}

TEST(Interpolation, ContinuesStraightOnALogarithmicAxis) {
    const Signal queries{std::sqrt(1e5), 10000, 0};
    const Curve points{{1000, 10}, {-5, 3}, {100, 0}, {50, NAN}};
    EXPECT_LT(largest_difference(interpolate_curve_log_frequency(points, queries), Signal{5, 20, 0}), 1e-12);
    EXPECT_EQ(interpolate_curve_log_frequency(Curve{{50, 3}, {50, 5}}, queries), Signal(3, 4.0));
    EXPECT_EQ(interpolate_curve_log_frequency(Curve{{0, 3}}, queries), Signal(3));
}

TEST(Curve, LogSpacedFrequenciesStepByOneRatio) {
    const std::vector<double> decades = log_spaced_frequencies(4, 10, 10'000);
    EXPECT_LT(largest_difference(decades, Signal{10, 100, 1000, 10'000}), 1e-9);
    EXPECT_EQ(log_spaced_frequencies(1, 20, 20'000), std::vector{20.0});
    EXPECT_TRUE(log_spaced_frequencies(0, 20, 20'000).empty());
}

} // namespace
} // namespace korvel::dsp
