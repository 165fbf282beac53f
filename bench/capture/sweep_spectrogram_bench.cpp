#include "bench/support/goal.h"
#include "capture/signal/sweep_spectrogram.h"
#include "capture/tests/support/distorted_capture.h"

namespace korvel::capture {
namespace {

/// The map of a 10 s sweep from 20 Hz to 20 kHz, captured at 96 kHz.
void sweep_spectrogram_of_a_10_s_sweep_at_96_khz(benchmark::State& state) {
    const fixtures::DistortedCapture capture = fixtures::distorted_capture(10.0, 96000.0);
    const CapturedSweep sweep{96000.0, capture.start_hz, capture.end_hz, capture.duration_s};
    const std::atomic<bool> not_cancelled = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_sweep_spectrogram(capture.dist_ir, capture.raw_ir, sweep, not_cancelled));
    bench::goal_in_t(state, 300);
}
BENCHMARK(sweep_spectrogram_of_a_10_s_sweep_at_96_khz)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::capture
