#include "app/measurements/tests/support/measurement_files.h"

#include "base/files.h"
#include "dsp/signal/units.h"
#include "io/wav.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace korvel::app::fixtures {
namespace {

dsp::Complex high_pass(double freq_hz) {
    const dsp::Complex s{0.0, freq_hz / 200.0};
    return s * s / (s * s + std::numbers::sqrt2 * s + 1.0);
}

} // namespace

dsp::Signal spike(std::size_t index, double height, std::size_t length) {
    dsp::Signal samples(length);
    samples.at(index) = height;
    return samples;
}

dsp::Signal loudspeaker_low_pass(dsp::SignalView samples, double fs) {
    const double w0 = 2.0 * std::numbers::pi * 18000.0 / fs, alpha = std::sin(w0) / std::numbers::sqrt2;
    const double b0 = (1.0 - std::cos(w0)) / 2.0, a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha;
    dsp::Signal out(samples.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        out[n] = (b0 * samples[n] + 2.0 * b0 * x1 + b0 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = std::exchange(x1, samples[n]);
        y2 = std::exchange(y1, out[n]);
    }
    return out;
}

dsp::Signal at_level(dsp::Signal samples, double level, int bits) {
    const double full_scale = bits == 0 ? 0.0 : std::ldexp(1.0, bits - 1);
    for (double& sample : samples) {
        sample *= level;
        if (bits != 0)
            sample = std::clamp(std::round(sample * full_scale), -full_scale, full_scale - 1.0) / full_scale;
    }
    return samples;
}

dsp::Signal written(dsp::Signal samples, int bits) {
    if (bits != 0)
        return at_level(std::move(samples), 1.0, bits);
    for (double& sample : samples)
        sample = static_cast<float>(sample);
    return samples;
}

void dither_alike(dsp::Signal& driven, dsp::Signal& cut, int bits, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> half_code(-0.5, 0.5);
    const double code = std::ldexp(1.0, 1 - bits);
    for (std::size_t i = 0; i < driven.size(); ++i) {
        const double noise = code * (half_code(random) + half_code(random));
        driven[i] += noise;
        cut[i] += noise;
    }
}

namespace {

/// The pulse and the diffuse decay of `slow_room` through its low-pass, unscaled: with `pulse` or without it, with
/// `decay` or without it.
dsp::Signal filtered_room(double rate, double corner_hz, int order, unsigned seed, bool pulse, bool decay) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    dsp::Signal pulses(static_cast<std::size_t>(0.3 * rate));
    const std::size_t start = 960;
    pulses[start] = pulse ? 1.0 : 0.0;
    for (std::size_t n = start + 20; n < pulses.size(); ++n) {
        const double diffuse = 0.1 * gauss(random) * std::exp(-6.9 * static_cast<double>(n - start) / (0.4 * rate));
        pulses[n] = decay ? diffuse : 0.0;
    }
    // The Butterworth sections' Qs, 1 / (2 cos) of their poles' angles, and a first-order section for an odd order.
    std::vector<double> qs;
    if (order == 2)
        qs = {std::numbers::sqrt2 / 2.0};
    else if (order == 4)
        qs = {0.5412, 1.3066};
    else
        for (int k = 1; 2 * k <= order; ++k)
            qs.push_back(0.5 / std::cos(std::numbers::pi * (order % 2 == 0 ? k - 0.5 : k) / order));
    if (order % 2 == 1) {
        const double k = std::tan(std::numbers::pi * corner_hz / rate);
        const double b0 = k / (1.0 + k), a1 = (k - 1.0) / (k + 1.0);
        double x1 = 0.0, y1 = 0.0;
        for (double& sample : pulses) {
            const double out = b0 * (sample + x1) - a1 * y1;
            x1 = std::exchange(sample, out);
            y1 = out;
        }
    }
    for (const double q : qs) {
        const double w = 2.0 * std::numbers::pi * corner_hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 - std::cos(w)) / 2.0 / a0, b1 = 2.0 * b0;
        const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& sample : pulses) {
            const double out = b0 * sample + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = std::exchange(x1, sample);
            y2 = std::exchange(y1, out);
            sample = out;
        }
    }
    return pulses;
}

double largest_magnitude(const dsp::Signal& samples) {
    return std::abs(std::ranges::max(samples, {}, [](double v) { return std::abs(v); }));
}

} // namespace

dsp::Signal slow_room(double rate, double corner_hz, int order, unsigned seed) {
    dsp::Signal room = filtered_room(rate, corner_hz, order, seed, true, true);
    const double peak = largest_magnitude(room);
    for (double& sample : room)
        sample /= peak;
    return room;
}

dsp::Signal slow_room_noise(double rate, double corner_hz, int order, unsigned seed) {
    const double peak = largest_magnitude(filtered_room(rate, corner_hz, order, seed, true, true));
    dsp::Signal noise = filtered_room(rate, corner_hz, order, seed, false, true);
    for (double& sample : noise)
        sample /= peak;
    return noise;
}

double high_pass_db(double freq_hz) {
    return dsp::amplitude_to_db(std::abs(high_pass(freq_hz)));
}

std::string high_pass_frd() {
    std::string text = "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (double freq_hz = 5.0; freq_hz < 24000.0; freq_hz *= std::exp2(1.0 / 48))
        sformat_to(text, "{:.4} {:.4} {:.4}\n", freq_hz, high_pass_db(freq_hz),
                   std::arg(high_pass(freq_hz)) * dsp::degrees_per_radian);
    return text;
}

std::filesystem::path text_file(const std::filesystem::path& folder, std::string_view name, std::string_view text) {
    const std::filesystem::path path = folder / name;
    write_file_atomically(path, text, {.durable = false}).value();
    return path;
}

std::filesystem::path wav_file(const std::filesystem::path& folder, std::string_view name, dsp::SignalView samples,
                               std::uint32_t sample_rate) {
    return text_file(folder, name, io::encode_wav_bytes(samples, {sample_rate}).value());
}

} // namespace korvel::app::fixtures
