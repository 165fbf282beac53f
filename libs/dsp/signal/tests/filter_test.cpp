#include "dsp/signal/calibration.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/fir.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/kirkeby.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/units.h"
#include "dsp/signal/zpk.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace korvel::dsp {
namespace {

using namespace fixtures;

constexpr double fs = 48000.0;

double level_db(const Cascade& sections, double freq_hz) {
    return amplitude_to_db(std::abs(cascade_response_at(sections, freq_hz, fs)));
}

TEST(Biquad, ReachesItsLevelsAtZeroTheCornerAndNyquist) {
    const double octave_db = 40 * std::log10(std::tan(pi * 50 / fs) / std::tan(pi * 25 / fs));
    const double corner_db = amplitude_to_db(1 / std::hypot(0.75, 0.5));
    const std::pair<BiquadCoeffs, Signal> cases[] = {
        {peaking_biquad(50, 6, 2, fs), {0, 6, 0}},
        {low_shelf_biquad(50, 6, 0.7, fs), {6, 3, 0}},
        {high_shelf_biquad(50, -8, 0.7, fs), {0, -4, -8}},
        {allpass2_biquad(0.6 * fs, 0, fs), {0, 0, 0}},
        {allpass1_biquad(NAN, fs), {0, 0, 0}},
        {asym_low_shelf_biquad(50, 1, 25, 1, fs), {octave_db, corner_db, 0}},
        {asym_high_shelf_biquad(50, 1, 25, 1, fs), {0, corner_db - octave_db, -octave_db}}};
    for (const auto& [section, levels] : cases) {
        const Signal found{level_db({section}, 0), level_db({section}, 50), level_db({section}, fs / 2)};
        EXPECT_LT(largest_difference(found, levels), 1e-4) << testing::PrintToString(levels);
    }
    EXPECT_NEAR(std::arg(cascade_response_at(Cascade{allpass1_biquad(300, fs)}, 300, fs)), -pi / 2, 1e-9);
    EXPECT_NEAR(cascade_response_at(Cascade{allpass2_biquad(300, 2, fs)}, 300, fs).real(), -1.0, 1e-9);
}

TEST(Zpk, LinkwitzRileySectionsAreSixDecibelsDownAtTheCorner) {
    // At fs / 4 the poles of the second order lie at the origin, and must still bring their zeros.
    for (const auto& [half_order, corner_hz] : {std::pair{2, 1000.0}, {3, 80.0}, {1, fs / 4}}) {
        for (const FilterBand band : {FilterBand::LowPass, FilterBand::HighPass}) {
            const auto filter =
                squared_zpk(design_iir_prototype_zpk(half_order, band, AnalogPrototype::Butterworth, corner_hz, fs));
            const Cascade sections = zpk_to_sos(filter);
            EXPECT_EQ(std::ssize(sections), half_order);
            EXPECT_NEAR(level_db(sections, corner_hz), -6.0206, 1e-4);
            const ComplexResponse circle = zpk_frequency_response(filter, 400, fs);
            EXPECT_LT(std::abs(circle.values[9] - cascade_complex_response(sections, 201, fs).values[9]), 1e-9);
        }
    }
}

TEST(Zpk, SectionsOfIncompleteRecords) {
    EXPECT_EQ(zpk_to_sos({{}, {}, 0.5}), (Cascade{{0.5, 0, 0, 1, 0, 0}}));
    EXPECT_EQ(zpk_to_sos({{}, {{0.25, 0.5}}, 1.0}), (Cascade{{1, 0, 0, 1, -0.5, 0.3125}}));
}

TEST(Sosfilt, ABatchGivesTheBitsOfSingleSectionsInTurn) {
    Cascade sections{{2.0, 0.4, 0.2, 2.0, -0.6, 0.1}};
    for (int i = 1; i <= 6; ++i)
        sections.push_back(peaking_biquad(300.0 * i, i - 3.5, 2, fs));
    std::vector<Signal> signals;
    for (const unsigned length : {1000, 10, 512, 513, 0, 1024, 1, 255, 700, 90})
        signals.push_back(white_noise(length, length));
    std::vector<Signal> expected = signals;
    for (Signal& signal : expected)
        for (const SecondOrderSection& section : sections)
            sosfilt_in_place(signal, {&section, 1});
    sosfilt_batch(signals, sections);
    EXPECT_EQ(signals, expected);
}

TEST(Fir, FrequencySamplingChecksTheSymmetryType) {
    const Signal freqs{0, fs}, ones{1, 1};
    EXPECT_LT(largest_difference(firwin2_design(5, freqs, ones, fs, 8).value(), impulse_at(2, 5)), 1e-12);
    EXPECT_TRUE(firwin2_design(4, freqs, ones, fs, 8).error().starts_with("A Type II "));
    EXPECT_TRUE(firwin2_design(5, freqs, ones, fs, 8, {.antisymmetric = true}).error().starts_with("A Type III "));
    EXPECT_TRUE(firwin2_design(4, freqs, ones, fs, 8, {.antisymmetric = true}).error().starts_with("A Type IV "));
    EXPECT_EQ(firwin2_design(5, freqs, ones, fs, 8, {.nfreqs = 5}).error(), "n_taps must be less than nfreqs");
    EXPECT_EQ(firwin2_design(5, Signal{0, NAN}, ones, fs, 8).error(), "freq must be finite");
}

TEST(Fir, TheTaperedWindowIsTheKaiserWindowWithSquaredSineEnds) {
    // The closed form, with the standard library's Bessel function: I0(beta sqrt(1 - t^2)) / I0(beta), both end taps
    // 0, and the first and last 2.5 % (at least one tap) multiplied by sin^2 of a quarter turn over their length.
    const double beta = 6.0;
    for (const std::size_t n : {1, 2, 3, 100, 101, 1000}) {
        const Signal window = tapered_kaiser_window(n, beta);
        ASSERT_EQ(window.size(), n);
        const std::size_t length = std::max<std::size_t>(std::llround(static_cast<double>(n - 1) * 0.025), 1);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t inset = std::min(i, n - 1 - i);
            double expected = 0.0;
            if (inset > 0) {
                const double t = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
                expected = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - t * t)) / std::cyl_bessel_i(0.0, beta);
                if (inset < length)
                    expected *=
                        std::pow(std::sin(static_cast<double>(inset) * (pi / 2.0) / static_cast<double>(length)), 2);
            }
            EXPECT_NEAR(window[i], expected, 1e-13) << "tap " << i << " of " << n;
        }
    }
}

TEST(Fir, TheButterworthLowPassKeepsItsMagnitudeAtMinimumPhase) {
    const CentredFir linear = butterworth_lowpass_fir(1000, 4, 1500, fs);
    const Signal minimum = butterworth_lowpass_fir_min_phase(1000, 4, 1500, fs);
    EXPECT_EQ(linear.delay, 500u);
    EXPECT_EQ(first_peak_index(linear.taps), 500u);
    EXPECT_LT(first_peak_index(minimum), 20u);
    for (const Signal& taps : {linear.taps, minimum})
        EXPECT_NEAR(magnitude_spectrum(taps, fs, 1024)[64].value, 1 / std::sqrt(257.0), 1e-5);
}

TEST(Causality, MovesAnImpulseAndKeepsSilenceFinite) {
    EXPECT_LT(largest_difference(blend_causality(impulse_at(8, 16), 0.0), impulse_at(9, 16)), 1e-12);
    EXPECT_LT(largest_difference(minimum_phase_ir(impulse_at(10, 16)), impulse_at(0, 16)), 1e-12);
    EXPECT_EQ(blend_causality(Signal(8), 0.5), Signal(8));
    EXPECT_LT(largest_difference(minimum_phase_ir(Signal(4)), Signal{1e-20, 0, 0, 0}), 1e-30);
    EXPECT_TRUE(all_finite(blend_causality(Signal{1.0}, 1.0)));
}

// A zero on the unit circle is taken as its own factor, whose minimum phase no cepstrum of a period holds.
TEST(Causality, ZerosOnTheUnitCircleKeepTheirExactMinimumPhase) {
    const std::vector<double> flat(33, 1.0);
    EXPECT_LT(largest_difference(blend_causality_of_magnitudes(flat, 16, 1.0, {.at_dc = 2}),
                                 Signal{0, 1, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              1e-12);
    EXPECT_LT(largest_difference(blend_causality_of_magnitudes(flat, 16, 1.0, {.at_dc = 1, .at_nyquist = 1}),
                                 Signal{0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              1e-12);
}

TEST(Convolution, OneKernelServesSignalsOfAnyLength) {
    const Signal kernel{1, 1}, ramp{1, 2, 3};
    const PooledConvolver convolver(kernel);
    EXPECT_LT(largest_difference(convolver.convolve(ramp, 6), Signal{1, 3, 5, 3, 0, 0}), 1e-12);
    // A window into the convolution: from inside it, from its last sample, and from past its end.
    EXPECT_LT(largest_difference(convolver.convolve_from(ramp, 2, 4), Signal{5, 3, 0, 0}), 1e-12);
    EXPECT_LT(largest_difference(convolver.convolve_from(ramp, 3, 1), Signal{3}), 1e-12);
    EXPECT_EQ(convolver.convolve_from(ramp, 9, 2), Signal(2));
    EXPECT_EQ(convolver.full_length(ramp.size()), 4U);
    EXPECT_EQ(convolver.full_length(0), 0U);
    int finished = 0;
    const auto filtered = convolve_with_filter(std::vector<SignalView>{ramp}, kernel, [&] { ++finished; });
    EXPECT_LT(largest_difference(filtered.at(0), Signal{1, 3, 5}), 1e-12);
    EXPECT_EQ(finished, 1);
    const Signal noise = white_noise(1000);
    EXPECT_EQ(convolver.convolve_full(noise), fft_convolve(noise, kernel));
    EXPECT_TRUE(convolver.convolve_same({}).empty());
}

TEST(Convolution, AKernelsSpectrumGivenUpIsMadeAgainWhenAskedFor) {
    const Signal kernel = white_noise(300), signal = white_noise(1000, 3);
    PooledConvolver convolver(kernel);
    const std::size_t n = convolver.transform_length(signal.size());
    const Signal before = convolver.convolve_full(signal);
    const std::vector<Complex> given_up = convolver.release_spectrum(n);
    EXPECT_EQ(given_up, rfft_padded(kernel, n));
    EXPECT_TRUE(convolver.release_spectrum(n).empty());
    EXPECT_TRUE(convolver.release_spectrum(2 * n).empty());
    EXPECT_EQ(convolver.convolve_full(signal), before);
}

TEST(Convolution, ASignalGivenByItsBinsConvolvesAsTheSignalItself) {
    // Long enough that the window is copied in several pieces, and given its kernel's spectrum as a caller keeps it.
    const Signal kernel = white_noise(3000), signal = white_noise(200000, 7);
    const PooledConvolver convolver(kernel);
    const std::size_t n = convolver.transform_length(signal.size());
    const PooledConvolver given_spectrum(kernel, n, rfft_padded(kernel, n));
    // From the start, from inside and running past the end, from the last sample, and from past the end.
    for (const auto& [first, size] : {std::pair{0UZ, n}, {150000UZ, 100000UZ}, {202998UZ, 5UZ}, {300000UZ, 3UZ}}) {
        std::vector<Complex> bins = rfft_padded(signal, n);
        const SignalBuffer window = given_spectrum.convolve_spectrum_from(bins, signal.size(), first, size);
        EXPECT_EQ(Signal(window.begin(), window.end()), convolver.convolve_from(signal, first, size)) << first;
    }
}

TEST(Convolution, ADelayedImpulseShiftsSignalsOfEveryLengthInTurn) {
    // Short and long transforms in turn on one thread, on both sides of the spectra that a thread keeps.
    for (const auto& [length, delay] : {std::pair{1000UZ, 20UZ}, {300000UZ, 70000UZ}, {3UZ, 1UZ}, {40000UZ, 90000UZ}}) {
        const Signal signal = white_noise(length, static_cast<unsigned>(delay));
        const Signal filtered = fft_convolve(signal, impulse_at(delay, delay + 1));
        ASSERT_EQ(filtered.size(), length + delay);
        EXPECT_LT(largest_difference(SignalView(filtered).first(delay), Signal(delay)), 1e-12) << length;
        EXPECT_LT(largest_difference(SignalView(filtered).subspan(delay), signal), 1e-12) << length;
    }
}

TEST(Convolution, TheFirstArrivalIsNotTheLoudest) {
    Signal ir = impulse_at(1000, 6000);
    ir[4000] = 3.0;
    const Signal noise = white_noise(ir.size());
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] += 1e-3 * noise[i];
    EXPECT_NEAR(first_arrival_time(ir, smooth_pulse_at(15, 31), fs).value() * fs, 1015, 72);
    EXPECT_FALSE(first_arrival_time(Signal(500), Signal{1.0}, fs));
}

TEST(Calibration, UndoesTheDeviationWhateverTheOrderOfThePoints) {
    const Curve descending{{20000, -1}, {1500, 3}, {20, 1}, {2, 40}};
    const auto curve = CalibrationCurve::from_points(descending, 0.5).value();
    EXPECT_EQ(curve.correction_db_at(1), -1.5);
    EXPECT_EQ(curve.correction_db_at(23000), 0.5);
    const Signal taps = design_calibration_filter(descending, 1024, 0.5, fs).value();
    EXPECT_EQ(first_peak_index(taps), 0u);
    EXPECT_NEAR(amplitude_to_db(magnitude_spectrum(taps, fs, 0)[32].value), -3.5, 1e-9);

    EXPECT_EQ(design_calibration_filter(descending, 8, -1e9, fs).error(), "Calibration values are out of range");
    EXPECT_EQ(design_calibration_filter({}, 1, 0, fs).error(), "Empty calibration data");
    EXPECT_EQ(design_calibration_filter(Curve{{4, 3}}, 8, 0, fs).error(), "No calibration data above 5 Hz");
    EXPECT_EQ(design_calibration_filter(descending, 1, 0, fs).error(), "FFT size 1 too short for a correction filter");
}

TEST(Kirkeby, FlattensALoopbackAndKeepsItsLevelAndLatency) {
    const KirkebyParams params{5, 20, 20000, 24000};
    const Cascade card{with_gain(peaking_biquad(100, 4, 2, fs), 0.5), peaking_biquad(17000, -3, 4, fs)};
    const Signal loopback = sosfilt(impulse_at(3000, 16384), card);
    const KirkebyFilter filter = kirkeby_inverse(loopback, params, fs, fs).value();
    EXPECT_EQ(filter.taps.size(), 2 * 8192 + 1u);

    const auto corrected = correct_captures_with_kirkeby(std::vector<SignalView>{loopback, {}}, filter);
    EXPECT_EQ(corrected[0].size(), loopback.size());
    EXPECT_TRUE(corrected[1].empty());
    for (const ResponsePoint& point : ir_to_frequency_response(corrected[0], fs, 0)) {
        if (point.freq_hz > 60 && point.freq_hz < 19000) {
            ASSERT_NEAR(amplitude_to_db(point.magnitude), -6.02, 0.1) << point.freq_hz;
            ASSERT_NEAR(point.phase_rad, -two_pi * point.freq_hz * 3000 / fs, 0.01) << point.freq_hz;
        }
    }
    EXPECT_TRUE(kirkeby_inverse(loopback, params, 44100, fs).error().starts_with("Measured at 44100 Hz: cannot"));
    EXPECT_FALSE(kirkeby_inverse(loopback, {5, 20, 24000, 25000}, fs, fs));
}

} // namespace
} // namespace korvel::dsp
