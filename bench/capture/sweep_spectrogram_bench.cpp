#include "bench/support/goal.h"
#include "capture/signal/sweep_spectrogram.h"
#include "capture/tests/support/distorted_capture.h"

#include <array>

namespace korvel::capture {
namespace {

/// The map of a 10 s sweep from 20 Hz to 20 kHz, captured at 96 kHz, mapped again: the played sweep and its spectrum
/// are those kept from the map before.
void sweep_spectrogram_of_a_10_s_sweep_at_96_khz(benchmark::State& state) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(10.0, 96000.0);
    const CapturedSweep sweep{96000.0, capture.start_hz, capture.end_hz, capture.duration_s};
    const std::atomic<bool> not_cancelled = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_sweep_spectrogram(capture.dist_ir, capture.raw_ir, sweep, not_cancelled));
    bench::goal_in_t(state, 200);
}
BENCHMARK(sweep_spectrogram_of_a_10_s_sweep_at_96_khz)->Unit(benchmark::kMillisecond);

/// The first map of a sweep, which the window waits for when it opens: two sweeps of 10 s and 9.99 s take turns, so
/// that each map rebuilds the sweep as played and its spectrum.
void first_sweep_spectrogram_of_a_10_s_sweep_at_96_khz(benchmark::State& state) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(10.0, 96000.0);
    const std::array<CapturedSweep, 2> sweeps{
        CapturedSweep{96000.0, capture.start_hz, capture.end_hz, capture.duration_s},
        CapturedSweep{96000.0, capture.start_hz, capture.end_hz, capture.duration_s - 0.01}};
    const std::atomic<bool> not_cancelled = false;
    std::size_t turn = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            compute_sweep_spectrogram(capture.dist_ir, capture.raw_ir, sweeps[turn++ % 2], not_cancelled));
    bench::goal_in_t(state, 250);
}
BENCHMARK(first_sweep_spectrogram_of_a_10_s_sweep_at_96_khz)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::capture
