#include "bench/support/goal.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/tests/support/signal_fixtures.h"

namespace korvel::dsp {
namespace {

constexpr double fs = 48000.0;

void convolve_65536_by_65536(benchmark::State& state) {
    const Signal signal = fixtures::white_noise(65536, 1);
    const Signal filter = fixtures::white_noise(65536, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(fft_convolve(signal, filter));
    bench::goal_in_t(state, 4);
}
BENCHMARK(convolve_65536_by_65536);

void smooth_131073_points_by_octave_fraction(benchmark::State& state) {
    const Curve curve = magnitude_spectrum(fixtures::white_noise(262144), fs, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(smooth_fractional_octave(curve, 1.0 / static_cast<double>(state.range(0))));
    bench::goal_in_t(state, 15);
}
BENCHMARK(smooth_131073_points_by_octave_fraction)->Arg(48)->Arg(1);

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

} // namespace
} // namespace korvel::dsp
