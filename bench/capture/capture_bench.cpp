#include "bench/support/goal.h"
#include "capture/run/transport.h"
#include "capture/tests/support/measuring_rig.h"

#include <sys/resource.h>

namespace korvel::capture {
namespace {

using enum project::TimingReferenceMode;

/// From the closing of the streams to the result in the engine's hands.
void ten_second_sweep_to_impulse_response(benchmark::State& state) {
    MeasuringRig rig(Electric);
    rig.engine.sweep_params.duration_seconds = 10.0;
    for (auto _ : state) {
        rig.run_to(12.7);
        const Stopwatch stopwatch;
        if (!rig.finish())
            state.SkipWithError(rig.engine.failure_text.c_str());
        state.SetIterationTime(stopwatch.seconds());
    }
    bench::goal_in_t(state, 500);
}
BENCHMARK(ten_second_sweep_to_impulse_response)->UseManualTime()->Iterations(5);

/// Both callbacks with their conversions, for 64 frames of two channels at 192 kHz.
void callbacks_of_64_frames(benchmark::State& state) {
    constexpr std::uint32_t rate = 192000;
    const project::AudioSettings settings{.timing_reference_mode = Electric};
    const audio::StreamConfig stream{"", audio::SampleFormat::I24Packed, rate, 2, 64};
    const SweepSet sweep = make_sweep_set(*plan_sweep({}, rate));
    CaptureRun run{settings, {stream, stream}, sweep, *lay_out_playback(settings, sweep)};
    const dsp::Signal chirp(rate / 2, 0.5);
    Transport transport(run, sweep.sweep_signal, chirp);

    std::vector<float> values(2 * stream.buffer_frames);
    std::vector<std::byte> bytes(values.size() * audio::sample_bytes(stream.format));
    for (auto _ : state) {
        transport.on_output(values, {});
        audio::encode(stream.format, values, bytes);
        audio::decode(stream.format, bytes, values);
        transport.on_input(values, {});
    }
    bench::goal_in_ms(state, 0.05 * 1000.0 * stream.buffer_frames / rate);
}
BENCHMARK(callbacks_of_64_frames)->Iterations(20000);

/// The longest measurement that the panel offers.
void sixteen_long_sweeps_at_192_khz(benchmark::State& state) {
    MeasuringRig rig(Electric);
    rig.settings.sample_rate = 192000;
    rig.engine.sweep_params = {.duration_seconds = 15.0, .averages = 16};
    rig.sound->with_rig([](audio::VirtualRig& virtual_rig) {
        virtual_rig.keep_played = false;
        virtual_rig.noise_rms = 1e-4;
    });
    for (auto _ : state)
        if (!rig.measure())
            state.SkipWithError(rig.engine.failure_text.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    bench::goal_at_most(state, "peak_mb", static_cast<double>(usage.ru_maxrss) / 1024.0, 2000);
}
BENCHMARK(sixteen_long_sweeps_at_192_khz)->Iterations(1);

} // namespace
} // namespace korvel::capture
