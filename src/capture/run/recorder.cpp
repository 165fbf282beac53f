#include "capture/run/recorder.h"

#include "base/language.h"
#include "base/log.h"
#include "capture/run/transport.h"
#include "dsp/signal/levels.h"

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;
using audio::Direction;

PhraseStatus check_playable(const CaptureRun& run, dsp::SignalView sweep) {
    if (PhraseStatus recordable = check_formats(run.config); !recordable)
        return recordable;
    if (dsp::peak_level(sweep) < 1e-6 || !dsp::all_finite(sweep))
        return fail(Text{"Sweep generator produced silent samples - check level_db parameter",
                         "Le générateur de balayage a produit des échantillons silencieux - vérifiez le paramètre "
                         "level_db"});
    const std::size_t channel = run.settings.measurement_output_channel;
    if (reference_output_channel(run.settings) == channel && channel < run.config.output.channels)
        return fail(
            phrase("The timing reference output channel ({}) is the same as the sweep output channel. Choose another "
                   "output channel or change the timing reference in Audio Settings.",
                   "La voie de sortie de la référence temporelle ({}) est la même que celle du balayage. Choisissez "
                   "une autre voie de sortie ou changez la référence temporelle dans les réglages audio.",
                   channel + 1));
    return check_output_channel(channel, run.config.output);
}

void log_setup(const audio::Backend& backend, const CaptureRun& run) {
    log::info("[IRCapture::capture_thread] 🎙️ Creating audio streams for devices:");
    for (const auto& [label, stream] : {std::pair{"Input", &run.config.input}, {"Output", &run.config.output}})
        log::info("[IRCapture::capture_thread]    {}: '{}' ({}ch @ {}Hz, format: {})", label, stream->device,
                  stream->channels, stream->sample_rate, audio::format_name(stream->format));
    log::info("[IRCapture::capture_thread]    Host: {}, Buffer: {} samples", backend.host_name(),
              run.config.input.buffer_frames);
    log::info("[IRCapture::capture_thread] 🎵 SWEEP OUTPUT: channel {} of {} total output channels",
              run.settings.measurement_output_channel, run.config.output.channels);
    log::info("[IRCapture::capture_thread] 🚀 Starting audio capture with {} averages using format {}...",
              run.layout.averages, audio::format_name(run.config.input.format));
}

PhraseResult<OpenStreams> open_streams(audio::Backend& backend, const audio::DuplexConfig& config,
                                       Transport& transport) {
    auto input = backend.open_input(config.input, std::bind_front(&Transport::on_input, &transport),
                                    std::bind_front(&Transport::on_error, &transport, Direction::Input));
    if (!input)
        return fail(phrase("[IRCapture] Failed to create input stream: {}",
                           "[IRCapture] Échec de la création du flux d'entrée\u00a0: {}", input.error()));
    auto output = backend.open_output(config.output, std::bind_front(&Transport::on_output, &transport),
                                      std::bind_front(&Transport::on_error, &transport, Direction::Output));
    if (!output)
        return fail(output_stream_failure_text(output.error()));
    return OpenStreams{std::move(*input), std::move(*output)};
}

void wait_for_playback(AudioResource& resource, CaptureRun& run, const Transport& transport) {
    // The recording lags by half a second, and a quarter more allows for the devices.
    const Duration length = from_seconds(run.layout.seconds(run.layout.total())) + 750ms;
    wait_until(*resource.backend, length, 50ms, [&] {
        if (resource.interrupted())
            run.stop_requested = true;
        return transport.stopping();
    });
    if (transport.stopping())
        log::info("[IRCapture::capture_thread] Graceful stop requested, waiting for fade-out to complete...");
    wait_until(*resource.backend, 1s, 5ms, [&] { return transport.playback_done(); });
}

PhraseStatus run_streams(AudioResource& resource, CaptureRun& run, Transport& transport) {
    const PhraseResult<OpenStreams> streams = open_streams(*resource.backend, run.config, transport);
    if (!streams)
        return fail(streams.error());
    if (PhraseStatus started = streams->start(); !started)
        return started;
    run.state = CaptureState::Running;
    wait_for_playback(resource, run, transport);
    transport.ask_after_loss(*streams);
    return {};
}

/// Says what the callbacks could not.
void log_stream_stats(const CaptureRun& run, const Recording& recording, Instant opened_at) {
    const auto delay_ms = [&](const StreamTrace& trace) {
        return trace.first_callback ? sformat("Some({:.0})", 1000.0 * to_seconds(*trace.first_callback - opened_at))
                                    : "None";
    };
    log::info("[IRCapture::capture_thread] Streams: {} input callbacks (first after {} ms), {} output callbacks (first "
              "after {} ms), driver error: {}",
              recording.input.callbacks, delay_ms(recording.input), recording.output.callbacks,
              delay_ms(recording.output),
              recording.stream_error ? sformat("Some({:?})", recording.stream_error->en) : "None");
    if (run.clipping_detected)
        log::warn("[IRCapture::input_stream] 🚨 Real-time clipping detected, triggering graceful stop");
    if (recording.input.fell_behind)
        log::warn("[IRCapture::input_stream] Input fell behind flag SET - ring buffer overflow detected");
    if (recording.output.fell_behind)
        log::warn("[IRCapture::output_stream] Output fell behind flag SET - output stream lagging");
}

} // namespace

PhraseResult<Recording> play_and_record(AudioResource& resource, CaptureRun& run, dsp::SignalView sweep,
                                        dsp::SignalView chirp) {
    if (const PhraseStatus playable = check_playable(run, sweep); !playable)
        return fail(playable.error());
    log_setup(*resource.backend, run);

    Transport transport(run, sweep, chirp);
    const Instant opened_at = resource.backend->now();
    if (const PhraseStatus ran = run_streams(resource, run, transport); !ran)
        return fail(ran.error());
    Recording recording = transport.take_recording();
    log_stream_stats(run, recording, opened_at);
    return recording;
}

} // namespace korvel::capture
