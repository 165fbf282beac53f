#include "capture/capture_engine.h"

#include "base/language.h"
#include "base/log.h"
#include "capture/run/ir_capture.h"
#include "capture/run/recording_checks.h"
#include "capture/signal/timestamps.h"
#include "dsp/signal/units.h"

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;
using enum project::TimingReferenceMode;

constexpr view::Id progress_toast("measurement_progress");

/// An electric reference that clips is measured again this much lower, up to three times.
constexpr double attenuation_step_db = 6.0;
constexpr double most_attenuation_db = 18.0;

/// The share of a new level that the smoothed one takes in, per frame.
constexpr double attack = 0.1;
constexpr double release = 0.01;

double take_level_db(std::atomic<float>& peak) {
    const double taken = peak.exchange(0.0F);
    return taken > 0.0 ? dsp::amplitude_to_db(taken) : silence_db;
}

// A toast is for the user, also when the assistant, which works in English, started or stopped the measurement.

void announce_cancellation(view::Toasts& toasts) {
    const EnglishScope users_language(false);
    toasts.warning(Phrase("Measurement cancelled", "Mesure annulée"), 3.0);
}

/// The text for a failed run. Some causes say by themselves that they are a rejection, and are not said so twice.
Phrase rejection_text(const Phrase& cause) {
    const auto opened = [](const std::string& said, std::string_view opening) {
        return said.starts_with(opening) ? said : std::string(opening) + said;
    };
    return {opened(cause.en, "Capture rejected: "), opened(cause.fr, "Capture rejetée\u00a0: ")};
}

/// Why the devices, listed once or twice, do not do for the settings.
std::optional<Phrase> configuration_error(const DeviceCheck::Verdict& verdict) {
    if (verdict.refresh_failure)
        return phrase("Audio configuration error: {} (refresh failed: {})",
                      "Erreur de configuration audio\u00a0: {} (échec de l'actualisation\u00a0: {})",
                      verdict.first_failure.value_or(Phrase()), *verdict.refresh_failure);
    if (!verdict.validation)
        return phrase("Audio configuration error: {} (still failed after refresh)",
                      "Erreur de configuration audio\u00a0: {} (échec persistant après actualisation)",
                      verdict.validation.error());
    return std::nullopt;
}

} // namespace

CaptureEngine::CaptureEngine() = default;
CaptureEngine::CaptureEngine(CaptureEngine&&) noexcept = default;
CaptureEngine& CaptureEngine::operator=(CaptureEngine&&) noexcept = default;
CaptureEngine::~CaptureEngine() = default;

void CaptureEngine::start_capture(AudioManager& manager, view::Toasts& toasts) {
    if (measuring())
        return;
    failure_text = {};
    failure_reply.clear();
    reference_attenuation_db_ = 0.0;
    cancelled_ = false;
    capture_.reset();

    std::expected<CaptureClaim, Text> claim = CaptureClaim::take(manager.resource());
    if (!claim)
        return end_with_error(toasts, claim.error(), view::until_closed);
    claim_ = std::move(*claim);
    list_devices_then_launch(manager);
}

void CaptureEngine::list_devices_then_launch(AudioManager& manager) {
    deferred_start_at_.reset();
    // A device that hangs would hold up the listing, so it runs beside the frames: the start follows once it lands.
    device_check_.emplace(manager, DeviceCheck::LogNames{"[CaptureEngine]", "[CaptureEngine] IR Capture:"});
}

void CaptureEngine::launch_or_end(AudioManager& manager, view::Toasts& toasts) {
    deferred_start_at_.reset();
    if (const std::optional<Phrase> failure = launch(manager, toasts))
        end_with_error(toasts, *failure, view::until_closed);
}

std::optional<Phrase> CaptureEngine::launch(AudioManager& manager, view::Toasts& toasts) {
    if (const std::optional<Duration> wait = manager.settle_time_remaining()) {
        log::debug("[CaptureEngine] Waiting {:.1}s for the audio driver to settle", to_seconds(*wait));
        deferred_start_at_ = manager.clock().now() + *wait;
        const EnglishScope users_language(false);
        toasts.info(Phrase("Waiting for the audio driver…", "En attente du pilote audio…"), to_seconds(*wait) + 0.3);
        return std::nullopt;
    }

    const CaptureRequest request{{sweep_params, output_channel}, input_channel, reference_attenuation_db_};
    auto started = IRCapture::start_capture(request, manager);
    if (!started) {
        // The request is judged again in each language; it opens no device.
        const Phrase cause = in_both_languages([&, said = started.error()] {
            const Status refused = IRCapture::check(request, manager);
            return refused ? said : refused.error();
        });
        return phrase("Failed to start capture: {}", "Impossible de démarrer la capture\u00a0: {}", cause);
    }
    capture_ = std::move(*started);
    levels_ = {.first_sweep = {.pending = sweep_params.averages >= 2},
               .reference = {.pending = capture_->run().mode() != None}};
    announce_run(toasts);
    return std::nullopt;
}

void CaptureEngine::poll_device_check(AudioManager& manager, view::Toasts& toasts) {
    if (cancelled_)
        return end_cancelled_start(toasts);
    const std::optional<DeviceCheck::Verdict> verdict = device_check_->poll(manager);
    if (!verdict)
        return;
    device_check_.reset();
    if (const std::optional<Phrase> failure = configuration_error(*verdict))
        return end_with_error(toasts, *failure, view::until_closed);
    launch_or_end(manager, toasts);
}

void CaptureEngine::announce_run(view::Toasts& toasts) const {
    const PlaybackLayout& layout = capture_->run().layout;
    const double total_s = layout.seconds(layout.total());
    log::info(
        "[CaptureEngine] Capture timing: pre_silence={:.0}ms, post_silence={:.0}ms, base_cycle={:.1}s, total={:.1}s",
        1000.0 * layout.seconds(layout.pre_silence), 1000.0 * layout.seconds(layout.post_silence),
        layout.seconds(layout.cycle()), total_s);

    const EnglishScope users_language(false);
    Phrase text = layout.averages >= 2 ? phrase("Measurement in progress (averaging {} measurements)",
                                                "Mesure en cours (moyenne de {} mesures)", layout.averages)
                                       : Phrase("Measurement in progress", "Mesure en cours");
    toasts.add({.words = std::move(text), .seconds = total_s + 1.5, .progress = true, .owner = progress_toast});
}

bool CaptureEngine::LevelCheck::fails(double level_db, Instant now, Duration patience) {
    if (!pending)
        return false;
    peak_db = std::max(peak_db, level_db);
    if (!due)
        due = now + patience;
    pending = now < *due;
    return !pending && peak_db < low_level_db;
}

void CaptureEngine::update_levels(const AudioManager& manager, bool checks_enabled) {
    if (capture_status() != CaptureState::Running)
        return;
    CaptureRun& run = capture_->run();
    const Instant stream_now = manager.resource()->backend->now();
    const double level_db = take_level_db(run.input_peak);
    if (level_db > silence_db)
        levels_.smoothed_db =
            std::lerp(levels_.smoothed_db, level_db, level_db > levels_.smoothed_db ? attack : release);
    if (const Instant now = manager.clock().now(); !levels_.displayed_at || now - *levels_.displayed_at >= 100ms) {
        levels_.displayed_db = levels_.smoothed_db;
        levels_.displayed_at = now;
    }

    const Duration chirp_heard = is_network_speaker(run.settings.output_device_name) ? 4000ms : 1500ms;
    if (levels_.reference.fails(take_level_db(run.reference_peak), stream_now, chirp_heard)) {
        log::warn("[CaptureEngine] Timing reference peak {:.1} dBFS < {} dBFS - cancelling capture",
                  levels_.reference.peak_db, low_level_db);
        levels_.too_low = true;
    }
    const PlaybackLayout& layout = run.layout;
    const Duration sweep_heard =
        from_seconds(layout.seconds(layout.lead_in + layout.pre_silence + layout.sweep)) + 200ms;
    if (levels_.first_sweep.fails(level_db, stream_now, sweep_heard) && checks_enabled) {
        log::warn("[CaptureEngine] First sweep peak {:.1} dBFS < {} dBFS threshold - cancelling multi-average capture",
                  levels_.first_sweep.peak_db, low_level_db);
        levels_.too_low = true;
    }
    if (levels_.too_low)
        run.stop_requested = true;
}

bool CaptureEngine::poll_capture(AudioManager& manager, view::Toasts& toasts, bool checks_enabled) {
    ended = false;
    low_signal_level_db.reset();
    if (!measuring())
        return false;
    if (device_check_) {
        poll_device_check(manager, toasts);
        return false;
    }
    if (deferred_start_at_) {
        poll_deferred_start(manager, toasts);
        return false;
    }

    const CaptureStatus& status = capture_->get_status();
    if (status.state == CaptureState::Complete) {
        accept(status.result, toasts, checks_enabled);
        return true;
    }
    if (status.state != CaptureState::Idle && status.state != CaptureState::Failed)
        return false;

    if (wants_weaker_reference()) {
        reference_attenuation_db_ += attenuation_step_db;
        log::warn("[CaptureEngine] Timing reference input clipped: measuring again with the reference {} dB lower",
                  reference_attenuation_db_);
        toasts.dismiss_all();
        list_devices_then_launch(manager);
    } else if (status.state == CaptureState::Idle) {
        report_stop(toasts);
    } else {
        log::error("[CaptureEngine] Capture failed: {}", status.error.en);
        toasts.dismiss_all();
        end_with_error(toasts, rejection_text(status.error), 6.0);
    }
    return false;
}

void CaptureEngine::poll_deferred_start(AudioManager& manager, view::Toasts& toasts) {
    if (cancelled_)
        end_cancelled_start(toasts);
    else if (manager.clock().now() >= *deferred_start_at_)
        launch_or_end(manager, toasts);
}

void CaptureEngine::end_cancelled_start(view::Toasts& toasts) {
    log::info("[CaptureEngine] Capture cancelled before it started");
    toasts.dismiss_all();
    finish(toasts);
    announce_cancellation(toasts);
}

bool CaptureEngine::wants_weaker_reference() const {
    const CaptureRun& run = capture_->run();
    return run.mode() == Electric && run.reference_clipped && !cancelled_ &&
           reference_attenuation_db_ < most_attenuation_db;
}

void CaptureEngine::accept(CaptureResult accepted, view::Toasts& toasts, bool checks_enabled) {
    if (checks_enabled && accepted.final_peak_db < low_level_db) {
        log::warn(
            "[CaptureEngine] Low signal level ({:.1} dB < -25 dB) - deferring to caller for keep/discard decision",
            accepted.final_peak_db);
        low_signal_level_db = accepted.final_peak_db;
    }
    if (accepted.timestamp_jitter_ms > notable_jitter_ms)
        log::warn("[CaptureEngine] High timestamp jitter detected: {:.3}ms, correction: {} samples",
                  *accepted.timestamp_jitter_ms, std::abs(accepted.timing_correction_samples.value_or(0)));
    if (reference_attenuation_db_ > 0.0) {
        const project::AudioSettings& used = capture_->run().settings;
        const EnglishScope users_language(false);
        toasts.warning(
            phrase("The timing reference input ({}) clipped: measured again with the reference chirp at {:.0} dBFS. "
                   "Lower its Reference Level in Audio settings, or that input's gain on the interface.",
                   "L'entrée de la référence temporelle ({}) a écrêté\u00a0: mesure refaite avec le chirp de référence "
                   "à {:.0} dBFS. Baissez son Niveau de référence dans les réglages audio, ou le gain de cette "
                   "entrée sur l'interface.",
                   used.timing_ref_electric_input_channel + 1, used.timing_ref_electric_level_db),
            10.0);
    }
    result = std::move(accepted);
    finish(toasts);
}

void CaptureEngine::report_stop(view::Toasts& toasts) {
    const auto cancel_with = [&](const Phrase& reason, double seconds) {
        log::warn("[CaptureEngine] Capture cancelled: {}", reason.en);
        end_with_error(toasts, phrase("Measurement cancelled: {}", "Mesure annulée\u00a0: {}", reason), seconds);
    };
    if (clipping_detected())
        return cancel_with(clipping_reason(), 5.0);
    if (levels_.too_low)
        return cancel_with(low_level_reason(), 6.0);
    log::info("[CaptureEngine] Capture cancelled by user");
    finish(toasts);
    announce_cancellation(toasts);
}

Phrase CaptureEngine::clipping_reason() const {
    const CaptureRun& run = capture_->run();
    if (run.mode() == Acoustic)
        return phrase("the microphone clips, {}", "le micro sature, {}", acoustic_clipping_advice());
    if (run.reference_clipped)
        return phrase(
            "the timing reference input ({}) clips, even with its chirp at {:.0} dBFS. Lower that input's gain on "
            "the interface: the reference doesn't follow the sweep level.",
            "l'entrée de la référence temporelle ({}) écrête, même avec son chirp à {:.0} dBFS. Baissez le gain de "
            "cette entrée sur l'interface\u00a0: la référence ne suit pas le niveau du balayage.",
            run.settings.timing_ref_electric_input_channel + 1, run.settings.timing_ref_electric_level_db);
    return Text{"clipping detected! Reduce the output level or input gain and try again.",
                "écrêtage détecté\u00a0! Réduisez le niveau de sortie ou le gain d'entrée et réessayez."};
}

Phrase CaptureEngine::low_level_reason() const {
    if (capture_->run().mode() != None && levels_.reference.peak_db < low_level_db)
        return phrase(
            "timing reference signal too low ({:.1} dBFS < -25 dBFS). Check the timing reference channel connection "
            "and level.",
            "signal de référence temporelle trop faible ({:.1} dBFS < -25 dBFS). Vérifiez le branchement et le "
            "niveau de la voie de référence temporelle.",
            levels_.reference.peak_db);
    return Text{
        "signal too low on first sweep (< -25 dBFS). Increase input gain, raise driver volume, or move the microphone "
        "closer.",
        "signal trop faible au premier balayage (< -25 dBFS). Augmentez le gain d'entrée, le volume du haut-parleur, "
        "ou rapprochez le micro."};
}

void CaptureEngine::finish(view::Toasts& toasts) {
    if (measuring())
        toasts.dismiss(progress_toast);
    deferred_start_at_.reset();
    device_check_.reset();
    claim_ = {};
}

void CaptureEngine::end_with_error(view::Toasts& toasts, const Phrase& text, std::optional<double> seconds) {
    finish(toasts);
    ended = true;
    failure_reply = text.en;
    failure_text = text;
    toasts.error(text, seconds);
}

bool CaptureEngine::cancel() {
    const bool stopped = can_cancel();
    cancelled_ = measuring();
    if (capture_)
        capture_->run().stop_requested = true;
    return stopped;
}

void CaptureEngine::reset() {
    if (!measuring())
        return;
    capture_.reset();
    result.reset();
    deferred_start_at_.reset();
    device_check_.reset();
    claim_ = {};
}

bool CaptureEngine::can_cancel() const {
    return deferred_start_at_ || device_check_ ? !cancelled_ : capture_ && capture_->capturing();
}

CaptureState CaptureEngine::capture_status() const {
    return capture_ ? capture_->get_status().state : CaptureState::Idle;
}

bool CaptureEngine::clipping_detected() const {
    return capture_ && capture_->run().clipping_detected;
}

} // namespace korvel::capture
