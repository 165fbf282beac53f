// Runs one operation of the signal library, for comparison with another tool:
//     run_signal_operation NAME [NUMBER...] < lists
// Each line of the input is one list of numbers. The result is printed one number to a line.

#include "base/files.h"
#include "base/unicode.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fir.h"
#include "dsp/signal/harmonics.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrogram.h"
#include "dsp/signal/zpk.h"

#include <cstdio>
#include <iostream>
#include <iterator>

using namespace korvel;
using namespace korvel::dsp;

namespace {

constexpr double fs = 48000.0;

struct Input {
    Signal numbers;
    std::vector<Signal> lists;

    double number(std::size_t i) const { return numbers.at(i); }
    std::size_t count(std::size_t i) const { return static_cast<std::size_t>(number(i)); }
    SignalView list(std::size_t i) const { return lists.at(i); }
};

/// The sections for an order, 1 for a high-pass, 1 for a Bessel, and a corner in Hz.
Cascade crossover(const Input& in) {
    const auto band = in.count(1) ? FilterBand::HighPass : FilterBand::LowPass;
    const auto prototype = in.count(2) ? AnalogPrototype::Bessel : AnalogPrototype::Butterworth;
    return zpk_to_sos(design_iir_prototype_zpk(static_cast<int>(in.number(0)), band, prototype, in.number(3), fs));
}

Signal coefficients(CascadeView sections) {
    Signal values;
    for (const SecondOrderSection& s : sections)
        values.insert(values.end(), {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2});
    return values;
}

const std::map<std::string_view, Signal (*)(const Input&)> operations{
    {"sections", [](const Input& in) { return coefficients(crossover(in)); }},
    {"sosfilt", [](const Input& in) { return sosfilt(in.list(0), crossover(in)); }},
    {"pchip",
     [](const Input& in) { return interpolate_curve_on_grid(make_curve(in.list(0), in.list(1)), in.list(2)); }},
    {"linear", [](const Input& in) { return interpolate_linear_at(make_curve(in.list(0), in.list(1)), in.list(2)); }},
    {"convolve", [](const Input& in) { return fft_convolve(in.list(0), in.list(1)); }},
    {"phase", [](const Input& in) { return curve_values(ir_phase_curve(in.list(0), fs, in.count(0))); }},
    {"envelope", [](const Input& in) { return hilbert_envelope(in.list(0)); }},
    {"response_envelope", [](const Input& in) { return response_envelope(in.list(0)); }},
    {"rotate", [](const Input& in) { return rotate_phase(in.list(0), in.number(0)); }},
    {"kaiser", [](const Input& in) { return tapered_kaiser_window(in.count(0), in.number(1)); }},
    {"firwin2",
     [](const Input& in) { return firwin2_design(in.count(0), in.list(0), in.list(1), fs, in.number(1)).value(); }},
    {"blend", [](const Input& in) { return blend_causality(in.list(0), in.number(0)); }},
    {"resample", [](const Input& in) { return resample_signal(in.list(0), fs, in.number(0)); }},
    {"smooth",
     [](const Input& in) {
         return curve_values(smooth_fractional_octave(make_curve(in.list(0), in.list(1)), in.number(0)));
     }},
    {"harmonic",
     [](const Input& in) {
         const EssSweep sweep{in.number(0), in.number(1), in.number(2)};
         return ess_harmonic_irs(in.list(0), in.list(1), fs, sweep, in.count(3), {})
             .harmonic_spectra.at(in.count(4) - 2);
     }},
    // The padded response's short-time map of at most NUMBER columns: its first and last times, its column
    // count, then its rows.
    {"stft",
     [](const Input& in) {
         const PaddedResponse padded = pad_for_spectrogram(in.list(0), fs, std::nullopt);
         const std::atomic<bool> cancel{false};
         const StftMap stft =
             short_time_fourier_map(padded.samples, in.list(1), in.list(2), fs, in.count(0), cancel).value();
         const auto [start, end] = column_time_range(stft.map.columns, stft.hop * stft.stride, padded.pad, fs, 0.0);
         Signal values{start, end, static_cast<double>(stft.map.columns)};
         values.insert(values.end(), stft.map.values.begin(), stft.map.values.end());
         return values;
     }},
};

template <class Words>
Signal read_numbers(const Words& words) {
    Signal numbers;
    for (const std::string_view word : words)
        numbers.push_back(parse_double(word).value());
    return numbers;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !operations.contains(argv[1])) {
        std::fputs("usage: run_signal_operation NAME [NUMBER...] < lists\n", stderr);
        return 2;
    }
    Input input{read_numbers(std::span(argv + 2, argv + argc)), {}};
    // Standard input is a pipe, which the readers of files refuse.
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    for (const std::string_view line : split_lines(text))
        input.lists.push_back(read_numbers(split_words(line)));
    for (const double value : operations.at(argv[1])(input))
        std::puts(sformat("{:e}", value).c_str());
}
