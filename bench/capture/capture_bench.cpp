#include "bench/support/goal.h"
#include "capture/run/analysis.h"
#include "capture/run/recorder.h"
#include "capture/run/transport.h"
#include "capture/tests/support/measuring_rig.h"

#include <sys/resource.h>

namespace korvel::capture {
namespace {

using enum project::TimingReferenceMode;

/// A run with the electric timing reference, on a stereo 24-bit interface.
CaptureRun plan_run(const SweepPlan& sweep, std::uint32_t buffer_frames) {
    const project::AudioSettings settings{.timing_reference_mode = Electric};
    const audio::StreamConfig stream{"", audio::SampleFormat::I24Packed, static_cast<std::uint32_t>(sweep.sample_rate),
                                     2, buffer_frames};
    return {settings, {stream, stream}, sweep, *lay_out_playback(settings, sweep)};
}

/// From the closing of the streams to the result.
void ten_second_sweep_to_impulse_response(benchmark::State& state) {
    const SweepSet sweep = make_sweep_set(*plan_sweep({.duration_seconds = 10.0}, 48000));
    const std::optional reference = TimingReference::electric(-6.0, 48000);
    CaptureRun run = plan_run(sweep, 512);
    AudioResource resource(std::make_shared<audio::VirtualBackend>());
    const Recording recording = play_and_record(resource, run, sweep.sweep_signal, reference->chirp).value();
    for (auto _ : state)
        if (const PhraseResult<CaptureResult> result = analyse_recording(run, sweep, reference, recording); !result)
            state.SkipWithError(result.error().en.c_str());
    bench::goal_in_t(state, 500);
}
BENCHMARK(ten_second_sweep_to_impulse_response)->Iterations(10);

/// Both callbacks with their conversions, for 64 frames of two channels at 192 kHz.
void callbacks_of_64_frames(benchmark::State& state) {
    constexpr std::uint32_t rate = 192000;
    const SweepSet sweep = make_sweep_set(*plan_sweep({}, rate));
    CaptureRun run = plan_run(sweep, 64);
    const audio::StreamConfig& stream = run.config.input;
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
            state.SkipWithError(rig.engine.failure_text.en.c_str());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    bench::goal_at_most(state, "peak_mb", static_cast<double>(usage.ru_maxrss) / 1024.0, 2000);
}
BENCHMARK(sixteen_long_sweeps_at_192_khz)->Iterations(1);

} // namespace
} // namespace korvel::capture
