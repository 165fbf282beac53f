#include "dsp/signal/convolution.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace korvel::dsp {
namespace {

constexpr double rates_hz[] = {44100.0, 48000.0, 96000.0};

/// The first sample within 20 dB of the peak, as ISO 3382-1 reads a response whose lead stays under that line.
std::size_t first_within_20_db(SignalView ir) {
    double peak = 0.0;
    for (const double sample : ir)
        peak = std::max(peak, std::abs(sample));
    return static_cast<std::size_t>(
        std::ranges::find_if(ir, [&](double sample) { return std::abs(sample) >= 0.1 * peak; }) - ir.begin());
}

/// A room's response of 0.3 s whose direct sound, of peak 1, lies between the samples `at` and `at + 1`: a dense tail
/// of reflections decaying by 60 dB in 0.3 s from 1 ms after it, and at 10 ms two images that coincide, louder by
/// `image_gain` than the direct sound.
Signal room_response(double fs, double at, double image_gain, unsigned seed) {
    Signal ir(static_cast<std::size_t>(0.3 * fs) + static_cast<std::size_t>(at) + 2, 0.0);
    const auto pulse = [&](double position, double level) {
        const auto first = static_cast<std::size_t>(position);
        const double share = position - static_cast<double>(first);
        ir[first] += level * (1.0 - share);
        ir[first + 1] += level * share;
    };
    pulse(at, 1.0);
    pulse(at + 0.010 * fs, image_gain);
    std::mt19937 generator(seed);
    std::normal_distribution<double> reflection(0.0, 0.15);
    for (auto i = static_cast<std::size_t>(at + 0.001 * fs); i < ir.size(); ++i)
        ir[i] += reflection(generator) * std::pow(10.0, -3.0 * (static_cast<double>(i) - at) / (0.3 * fs));
    return ir;
}

/// A first-order high-pass at `freq_hz`, as a recorder's DC blocker.
Signal high_passed(Signal signal, double freq_hz, double fs) {
    const double a = 1.0 / (1.0 + two_pi * freq_hz / fs);
    double in = 0.0;
    double out = 0.0;
    for (double& sample : signal) {
        out = a * (out + sample - in);
        in = sample;
        sample = out;
    }
    return signal;
}

/// A linear-phase low-pass of 20 ms at `freq_hz`, whose ringing comes 10 ms ahead of the direct sound.
Signal linear_phase(SignalView signal, double freq_hz, double fs) {
    const auto half = static_cast<std::size_t>(0.010 * fs);
    Signal taps(2 * half + 1);
    for (std::size_t k = 0; k < taps.size(); ++k) {
        const double t = static_cast<double>(k) - static_cast<double>(half);
        const double sinc = t == 0.0 ? 1.0 : std::sin(two_pi * freq_hz / fs * t) / (two_pi * freq_hz / fs * t);
        taps[k] = sinc * (0.5 + 0.5 * std::cos(pi * t / static_cast<double>(half + 1)));
    }
    return fft_convolve(signal, taps);
}

/// `n` samples of a Gaussian noise whose amplitude spectrum falls as 1 / f^`slope` above 10 Hz and is flat below: 0
/// is white, 1 brown.
Signal coloured_noise(std::size_t n, double fs, double slope, unsigned seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Signal white(n);
    for (double& sample : white)
        sample = normal(generator);
    std::vector<Complex> bins = rfft_padded(white, n);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] *= std::pow(std::max(static_cast<double>(k) * fs / static_cast<double>(n), 10.0), -slope);
    return irfft(std::move(bins), n);
}

/// `signal` scaled to the RMS `rms`.
Signal at_rms(Signal signal, double rms) {
    double sum = 0.0;
    for (const double sample : signal)
        sum += sample * sample;
    const double scale = rms / std::sqrt(sum / static_cast<double>(signal.size()));
    for (double& sample : signal)
        sample *= scale;
    return signal;
}

Signal plus(Signal a, SignalView b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

TEST(DirectSound, IsTheFirstSampleWithin20dBOfThePeakWhereNothingAheadComesNearIt) {
    // Bit for bit the 20 dB rule, for every response whose lead holds no background near that line: fast and slow
    // direct sounds, a linear-phase filter's ringing ahead of it, a later image louder than it, a file that starts
    // at it or a few samples before, and a quiet noise.
    struct Shape {
        std::string name;
        std::function<Signal(Signal, double)> make;
    };
    const std::vector<Shape> shapes = {
        {"as measured", [](Signal ir, double) { return ir; }},
        {"a subwoofer's, 80 Hz", [](Signal ir, double fs) { return fixtures::low_passed(std::move(ir), 80.0, fs, 4); }},
        {"a slow second order, 200 Hz",
         [](Signal ir, double fs) { return fixtures::low_passed(std::move(ir), 200.0, fs, 2); }},
        {"linear-phase at 1 kHz", [](Signal ir, double fs) { return linear_phase(ir, 1000.0, fs); }},
        {"with a quiet noise",
         [](Signal ir, double fs) { return plus(ir, at_rms(coloured_noise(ir.size(), fs, 0.0, 9), 1e-3)); }},
    };
    for (const double fs : rates_hz)
        for (const double image_gain : {0.7, 2.5})
            for (const Shape& shape : shapes) {
                const Signal whole = shape.make(room_response(fs, 0.015 * fs + 0.3, image_gain, 3), fs);
                const std::size_t first = first_within_20_db(whole);
                for (const double lead_s : {0.0, 0.00005, 0.0005, 0.001, 0.002, 0.010}) {
                    const auto lead = std::min(first, static_cast<std::size_t>(lead_s * fs));
                    const SignalView ir = SignalView(whole).subspan(first - lead);
                    EXPECT_EQ(direct_sound_onset(ir, fs), first_within_20_db(ir))
                        << shape.name << ", image " << image_gain << ", lead " << lead_s << " s at " << fs;
                }
            }
    EXPECT_EQ(direct_sound_onset({}, 48000.0), 0u);
    EXPECT_EQ(direct_sound_onset(Signal(100, 0.0), 48000.0), 0u);
}

TEST(DirectSound, RisesAboveALoudBackgroundThatTheFileHoldsAheadOfIt) {
    // Backgrounds whose peaks reach the 20 dB line ahead of the direct sound, which that line alone takes for its
    // start: a white noise, a brown one flat under 10 Hz, the infrasonic rumble that a recorder's high-pass at 5 Hz
    // lets through, a DC offset and a mains hum. The direct sound stands 6 dB and more over the most they reach.
    struct Background {
        std::string name;
        std::function<Signal(std::size_t, double, unsigned)> make;
    };
    const std::vector<Background> backgrounds = {
        {"white at -25 dB",
         [](std::size_t n, double fs, unsigned seed) {
             return at_rms(coloured_noise(n, fs, 0.0, seed), db_to_amplitude(-25.0));
         }},
        {"brown at -16 dB",
         [](std::size_t n, double fs, unsigned seed) {
             return at_rms(coloured_noise(n, fs, 1.0, seed), db_to_amplitude(-16.0));
         }},
        {"a rumble at -16 dB",
         [](std::size_t n, double fs, unsigned seed) {
             return at_rms(high_passed(high_passed(coloured_noise(n, fs, 1.0, seed), 5.0, fs), 5.0, fs),
                           db_to_amplitude(-16.0));
         }},
        {"a DC offset",
         [](std::size_t n, double, unsigned seed) {
             return Signal(n, (seed % 2 ? 1.0 : -1.0) * db_to_amplitude(-14.0 + static_cast<double>(seed % 4)));
         }},
        {"a mains hum at -17 dB",
         [](std::size_t n, double fs, unsigned seed) {
             Signal hum(n);
             for (std::size_t i = 0; i < n; ++i)
                 hum[i] = std::sqrt(2.0) * db_to_amplitude(-17.0) *
                          std::sin(two_pi * 50.0 * static_cast<double>(i) / fs + static_cast<double>(seed));
             return hum;
         }},
    };
    int taken_in_the_background = 0;
    for (const double fs : rates_hz)
        for (const double lead_s : {0.002, 0.010})
            for (const Background& background : backgrounds)
                for (unsigned seed = 1; seed <= 8; ++seed) {
                    const double at = std::round(lead_s * fs) + 0.3;
                    const Signal clean = room_response(fs, at, 0.7, seed);
                    const Signal ir = plus(clean, background.make(clean.size(), fs, seed));
                    const std::size_t onset = direct_sound_onset(ir, fs);
                    EXPECT_NEAR(static_cast<double>(onset), at, 2.0)
                        << background.name << ", seed " << seed << ", lead " << lead_s << " s at " << fs;
                    taken_in_the_background += first_within_20_db(ir) + 2 < static_cast<std::size_t>(at);
                }
    // What the 20 dB line alone would have read, for the record: most of these starts lie in the background.
    EXPECT_GT(taken_in_the_background, 200);
}

} // namespace
} // namespace korvel::dsp
