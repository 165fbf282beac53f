#include "capture/run/ir_capture.h"

#include "base/language.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "capture/run/analysis.h"
#include "capture/run/recorder.h"
#include "capture/streams.h"

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;

constexpr int most_attempts = 5;

CaptureStatus failed(Phrase text) {
    return {.state = CaptureState::Failed, .error = std::move(text)};
}

std::optional<TimingReference> make_timing_reference(const CaptureRun& run) {
    using enum project::TimingReferenceMode;
    if (run.mode() == Electric)
        return TimingReference::electric(run.settings.timing_ref_electric_level_db, run.layout.sample_rate);
    if (run.mode() == Acoustic)
        return TimingReference::acoustic(run.settings.timing_ref_acoustic_level_db, run.layout.sample_rate);
    return std::nullopt;
}

/// One attempt; it ends `Idle` if it was stopped.
CaptureStatus capture_thread(AudioResource& resource, CaptureRun& run) {
    log::info("[IRCapture::capture_thread] Waiting for audio resource lock...");
    const auto lock = resource.acquire();
    if (!lock || run.stop_requested)
        return {};

    const SweepSet sweep = make_sweep_set(run.sweep);
    const std::optional<TimingReference> reference = make_timing_reference(run);
    PhraseResult<Recording> recording =
        play_and_record(resource, run, sweep.sweep_signal, reference ? reference->chirp : dsp::SignalView());

    // The driver gets its time to let go of the devices while the recording is analysed.
    audio::Backend& backend = *resource.backend;
    const ScopeExit release([&, released_at = backend.now() + device_release_time] {
        wait_until(backend, released_at - backend.now(), 5ms, [&] { return resource.interrupted(); });
    });
    if (run.stop_requested)
        return {};
    if (!recording)
        return failed(recording.error());

    run.state = CaptureState::Processing;
    PhraseResult<CaptureResult> result = analyse_recording(run, sweep, reference, std::move(*recording));
    return result ? CaptureStatus{CaptureState::Complete, std::move(*result)} : failed(result.error());
}

CaptureStatus attempt_capture(AudioResource& resource, CaptureRun& run) {
    try {
        return capture_thread(resource, run);
    } catch (const std::bad_alloc&) {
        return failed(too_long_text());
    }
}

/// Tries again while the driver is still changing its sample rate.
CaptureStatus run_capture_with_retries(AudioResource& resource, CaptureRun& run) {
    for (int attempt = 1;; ++attempt) {
        CaptureStatus status = attempt_capture(resource, run);
        if (status.state == CaptureState::Idle)
            log::info("[IRCapture] Capture cancelled by user");
        if (status.state != CaptureState::Failed)
            return status;
        if (attempt == most_attempts || !status.error.en.contains(audio::rate_change_timeout_text)) {
            log::error("[IRCapture] Capture failed (attempt {}/{}): {}", attempt, most_attempts, status.error.en);
            return failed(stream_error_message(status.error));
        }
        log::warn("[IRCapture::start_capture] Capture attempt {}/{} failed: {}. Retrying...", attempt, most_attempts,
                  status.error.en);
        wait_until(*resource.backend, 1s, 50ms, [&] { return run.stop_requested || resource.interrupted(); });
    }
}

Result<audio::DuplexConfig> negotiate(AudioManager& manager) {
    const bool input = manager.get_devices(Direction::Input) != nullptr;
    const bool output = manager.get_devices(Direction::Output) != nullptr;
    if (!input && !output)
        return fail(tr("[IRCapture] Input and output devices not available",
                       "[IRCapture] Périphériques d'entrée et de sortie indisponibles"));
    if (!input)
        return fail(tr("[IRCapture] Input device not available", "[IRCapture] Périphérique d'entrée indisponible"));
    if (!output)
        return fail(tr("[IRCapture] Output device not available", "[IRCapture] Périphérique de sortie indisponible"));
    Result<audio::DuplexConfig> config = manager.find_compatible_format_for_devices();
    if (!config)
        return fail(trf("[IRCapture] Stream config resolution failed: {}",
                        "[IRCapture] Échec de la résolution de la configuration des flux\u00a0: {}", config.error()));
    if (config->sample_rate() != manager.settings.sample_rate) {
        log::warn("[IRCapture::start_capture] Requested sample rate {}Hz not supported, using {}Hz instead",
                  manager.settings.sample_rate, config->sample_rate());
        manager.settings.sample_rate = config->sample_rate();
        manager.mark_settings_changed();
    }
    return config;
}

project::AudioSettings settings_for(const CaptureRequest& request, project::AudioSettings settings) {
    settings.measurement_output_channel = request.output_channel;
    settings.measurement_input_channel = request.input_channel.value_or(settings.measurement_input_channel);
    settings.timing_ref_electric_level_db -= request.electric_reference_attenuation_db;
    return settings;
}

struct RunPlan {
    audio::DuplexConfig config;
    SweepPlan sweep;
    PlaybackLayout layout;
};

Result<RunPlan> plan_run(const CaptureRequest& request, AudioManager& manager) {
    const Result<audio::DuplexConfig> config = negotiate(manager);
    if (!config)
        return fail(config.error());
    const Result<SweepPlan> sweep = plan_sweep(request.sweep_params, config->sample_rate());
    if (!sweep)
        return fail(sweep.error());
    const Result<PlaybackLayout> layout = lay_out_playback(manager.settings, *sweep);
    if (!layout)
        return fail(layout.error());
    return RunPlan{*config, *sweep, *layout};
}

} // namespace

Status IRCapture::check(const CaptureRequest& request, AudioManager& manager) {
    const Result<RunPlan> plan = plan_run(request, manager);
    return plan ? Status() : fail(plan.error());
}

Result<std::unique_ptr<IRCapture>> IRCapture::start_capture(const CaptureRequest& request, AudioManager& manager) {
    const Result<RunPlan> plan = plan_run(request, manager);
    if (!plan)
        return fail(plan.error());
    std::shared_ptr<CaptureRun> run(
        new CaptureRun{settings_for(request, manager.settings), plan->config, plan->sweep, plan->layout});
    return std::make_unique<IRCapture>(std::move(run), manager);
}

IRCapture::IRCapture(std::shared_ptr<CaptureRun> run, const AudioManager& manager)
    : run_(std::move(run)),
      thread_(
          "korvel-capture",
          [resource = manager.resource(), shared = run_] { return run_capture_with_retries(*resource, *shared); },
          manager.wake_up()) {}

IRCapture::~IRCapture() {
    run_->stop_requested = true;
    thread_.abandon();
}

const CaptureStatus& IRCapture::get_status() {
    if (std::optional<Result<CaptureStatus>> outcome = thread_.poll())
        status_ = *outcome ? std::move(**outcome) : failed(Phrase::same(outcome->error()));
    else if (thread_.active())
        status_.state = run_->state;
    return status_;
}

} // namespace korvel::capture
