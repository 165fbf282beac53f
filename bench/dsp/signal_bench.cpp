#include "bench/support/goal.h"
#include "dsp/signal/band.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/frd.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/tests/support/signal_fixtures.h"

#include <cmath>
#include <numbers>

namespace korvel::dsp {
namespace {

constexpr double fs = 48000.0;

void convolve_65536_by_65536(benchmark::State& state) {
    const Signal signal = fixtures::white_noise(65536, 1);
    const Signal filter = fixtures::white_noise(65536, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(fft_convolve(signal, filter));
    bench::goal_in_t(state, 4);
    // Three transforms of 131,072 points and their products: the figure is a few T, so on a loaded machine the spread
    // of T itself, measured beside it, can decide a run; the report says so where it does. Judge the median of
    // repetitions.
}
BENCHMARK(convolve_65536_by_65536);

void smooth_131073_points_by_octave_fraction(benchmark::State& state) {
    const Curve curve = magnitude_spectrum(fixtures::white_noise(262144), fs, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(smooth_fractional_octave(curve, 1.0 / static_cast<double>(state.range(0))));
    bench::goal_in_t(state, 15);
}
BENCHMARK(smooth_131073_points_by_octave_fraction)->Arg(48)->Arg(1);

/// The low-frequency detail of one room position of 2 s, which the room analysis computes beside its band filters.
void lf_detail_of_a_2_s_position(benchmark::State& state) {
    const Signal ir = fixtures::white_noise(96000, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(lf_detail_curve(ir, fs));
    bench::goal_in_t(state, 4);
}
BENCHMARK(lf_detail_of_a_2_s_position);

/// Where the direct sound of a room position of 2 s arrives, 150 ms in, over a quiet lead (0), which the 20 dB line
/// reads at once, or under a rumble whose crests pass its own (1), which the background's course and level tell: the
/// delay that an import judges.
void direct_sound_of_a_2_s_position(benchmark::State& state) {
    Signal ir = fixtures::white_noise(96000, 4);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] *= i < 7200 ? 0.0 : 0.1 * std::exp(-6.9 * static_cast<double>(i - 7200) / 38400.0);
    ir[7200] = 1.0;
    if (state.range(0) == 1)
        for (std::size_t i = 0; i < ir.size(); ++i)
            ir[i] += 1.2 * std::sin(2.0 * std::numbers::pi * 20.0 * static_cast<double>(i) / fs);
    for (auto _ : state)
        benchmark::DoNotOptimize(direct_sound_onset(ir, fs));
    bench::goal_in_t(state, 1);
}
BENCHMARK(direct_sound_of_a_2_s_position)->Arg(0)->Arg(1);

void filter_72_responses_through_15_biquads(benchmark::State& state) {
    Cascade sections;
    for (int i = 0; i < 15; ++i)
        sections.push_back(allpass2_biquad(30.0 * std::pow(1.5, i), 2.0, fs));
    std::vector<Signal> responses(72, fixtures::white_noise(96000));
    for (auto _ : state)
        sosfilt_batch(responses, sections);
    bench::goal_in_t(state, 40);
}
BENCHMARK(filter_72_responses_through_15_biquads);

void response_of_65536_samples(benchmark::State& state) {
    const Signal ir = fixtures::white_noise(65536);
    for (auto _ : state)
        benchmark::DoNotOptimize(ir_to_frequency_response(ir, fs, 0));
}
BENCHMARK(response_of_65536_samples);

void resample_one_second_to_93750_hz(benchmark::State& state) {
    const Signal ir = fixtures::white_noise(48000);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample_signal(ir, fs, 93750.0));
}
BENCHMARK(resample_one_second_to_93750_hz);

/// The envelope of a room position cut where its tail ends: a 2.05 s file cut 1.13 s in (54,447 samples), and one of
/// 65,536 samples. As the energy-time curve reads a response, over a transform twice its length at least (1), and over
/// its own length (0), as a deconvolved sweep's harmonics, which repeat, are read.
void envelope_of_a_cut_room_position(benchmark::State& state) {
    const Signal ir = fixtures::white_noise(static_cast<std::size_t>(state.range(1)), 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(0) == 1 ? response_envelope(ir) : hilbert_envelope(ir));
    // Two transforms of 131,072 points for both. One of the response's own length is half as long for the second, and
    // slower for the first, three times a prime.
    if (state.range(0) == 1)
        bench::goal_in_t(state, 4);
}
BENCHMARK(envelope_of_a_cut_room_position)->ArgsProduct({{1, 0}, {54447, 65536}});

/// A file of 1/24-octave points from 20 Hz to 20 kHz, made into 524,288 samples at 96 kHz, with its own phase (0)
/// or with the minimum phase of its magnitudes (1).
void frequency_response_file_at_96_khz(benchmark::State& state) {
    std::vector<FrdPoint> rows;
    for (double freq_hz = 20.0; freq_hz <= 20000.0; freq_hz *= std::exp2(1.0 / 24))
        rows.push_back({freq_hz, 80.0 - 40.0 * std::log10(1.0 + 2500.0 / (freq_hz * freq_hz)), 0.0});
    const FrdPhase phase = state.range(0) == 0 ? FrdPhase::AsGiven : FrdPhase::Minimum;
    for (auto _ : state)
        benchmark::DoNotOptimize(frd_to_impulse_response(rows, {.extend_low = true}, 96000.0, 5.0, phase));
}
BENCHMARK(frequency_response_file_at_96_khz)->Arg(0)->Arg(1);

} // namespace
} // namespace korvel::dsp
