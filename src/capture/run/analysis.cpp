#include "capture/run/analysis.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "capture/run/recording_checks.h"
#include "capture/signal/deconvolution.h"
#include "capture/signal/timestamps.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::capture {
namespace {

using dsp::Signal;
using dsp::SignalView;
using enum project::TimingReferenceMode;

constexpr double least_peak_to_noise_db = 20.0;

/// The microphone's recording, moved so that its first sweep would begin after half a second with no delay at all.
struct AlignedRecording {
    Signal samples;
    std::optional<TimestampAlignment> timestamps;
};

/// How much later than it was played the chirp's last sample was recorded. The search is counted from the chirp's end,
/// so a wire reads -1: stored measurements are all one sample late by that.
PhraseResult<std::ptrdiff_t> reference_delay(const CaptureRun& run, const TimingReference& reference,
                                             std::span<const float> recorded) {
    const PlaybackLayout& layout = run.layout;
    const std::size_t second = layout.sample_rate;
    const auto searched = recorded.first(std::min(recorded.size(), layout.pre_silence + 4 * second));
    const std::size_t just_before_sweep = std::min(layout.pre_silence + second - second / 10, searched.size());

    const auto found =
        reference.detect_offset(Signal(searched.begin(), searched.end()),
                                run.mode() == Acoustic ? std::optional(just_before_sweep) : std::nullopt);
    if (!found)
        return fail(found.error());
    log::info("[IRCapture::capture_thread] Timing reference: offset={} ({:.2}ms), quality={:.1}dB", found->offset,
              1000.0 * layout.seconds(found->offset), found->correlation_db);
    return static_cast<std::ptrdiff_t>(found->offset) - static_cast<std::ptrdiff_t>(layout.half_second);
}

/// Drops the room of the chirp and its delay from the front, and makes up for the delay at the end.
void remove_delay(Signal& samples, const PlaybackLayout& layout, std::ptrdiff_t delay) {
    const std::ptrdiff_t lead = static_cast<std::ptrdiff_t>(layout.half_second + layout.pre_silence) + delay;
    if (lead >= std::ssize(samples)) {
        log::warn("[IRCapture::capture_thread] Recording too short for delay compensation");
        return;
    }
    samples.erase(samples.begin(), samples.begin() + lead);
    samples.resize(samples.size() + saturate_cast<std::size_t>(delay));
}

/// Takes the recording by value, so that its memory is free before the transforms need theirs.
PhraseResult<AlignedRecording> align(const CaptureRun& run, const std::optional<TimingReference>& reference,
                                     Recording recording) {
    const std::uint32_t rate = run.layout.sample_rate;
    const std::span<const float> microphone = trimmed_samples(recording.output, run.layout);
    check_sample_rate_from_timestamps(recording.input.timestamps.span(), recording.output.samples.span().size(), rate);

    AlignedRecording aligned;
    aligned.samples.reserve(microphone.size() + rate);
    aligned.samples.assign(microphone.begin(), microphone.end());
    if (!reference) {
        log::info("[IRCapture::capture_thread] None mode: Using timestamp-based alignment");
        aligned.timestamps = realign_from_timestamps(aligned.samples, recording.input.timestamps.span(),
                                                     recording.output.timestamps.span(), rate);
        // Without them the recording could lie anywhere: neither the cut nor the arrival could be trusted.
        if (!aligned.timestamps)
            return fail(Text{
                "Capture rejected: the sound server gave too few usable timestamps to place the recording in time, "
                "and no timing reference is used.\n\nMeasure again, or use the Electric timing reference.",
                "Capture rejetée\u00a0: le serveur de son a donné trop peu d'horodatages utilisables pour situer "
                "l'enregistrement dans le temps, et aucune référence temporelle n'est utilisée.\n\nMesurez de "
                "nouveau, ou utilisez la référence temporelle électrique."});
        return aligned;
    }
    const PhraseResult<std::ptrdiff_t> delay =
        reference_delay(run, *reference, trimmed_samples(recording.input, run.layout));
    if (!delay)
        return fail(delay.error());
    remove_delay(aligned.samples, run.layout, *delay);
    return aligned;
}

/// One view for each sweep. The last may be short, as long as it could hold its sweep.
std::vector<SignalView> split_into_sweeps(SignalView samples, const PlaybackLayout& layout) {
    std::vector<SignalView> segments;
    while (segments.size() < layout.averages && samples.size() >= layout.sweep) {
        segments.push_back(samples.first(std::min(layout.cycle(), samples.size())));
        samples = samples.subspan(segments.back().size());
    }
    log::info(
        "[IRCapture::capture_thread] Split the aligned recording into {} segments of {} samples (pre={}, sweep={}, "
        "post={})",
        segments.size(), layout.cycle(), layout.pre_silence, layout.sweep, layout.post_silence);
    return segments;
}

PhraseStatus check_sweep_present(const CaptureRun& run, const SweepSet& sweep, SignalView segment) {
    const std::optional<SweepDetection> found = detect_sweep(sweep, segment, run.layout.pre_silence);
    if (!found) {
        log::warn("[IRCapture::capture_thread] Sweep detection skipped: recording too short for a search window");
        return {};
    }
    log::info(
        "[IRCapture::capture_thread] Sweep detection: peak-to-noise {:.1} dB, delay {:.1} ms (minimum {} dB, delay "
        "accepted up to {:.0} ms)",
        found->peak_to_noise_db, found->delay_ms, least_peak_to_noise_db, found->max_delay_ms);
    if (found->peak_to_noise_db >= least_peak_to_noise_db)
        return {};

    Phrase text = phrase(
        "No measurement sweep was found in the recording, or it is too weak to measure (peak-to-noise ratio {:.0} dB, "
        "minimum {:.0} dB).\n\nCheck the routing - the output channel that feeds the amplifier, and the input channel "
        "of the microphone - and the levels.",
        "Aucun balayage de mesure n'a été trouvé dans l'enregistrement, ou il est trop faible pour être mesuré (rapport "
        "pic/bruit {:.0} dB, minimum {:.0} dB).\n\nVérifiez le routage - la voie de sortie qui alimente "
        "l'amplificateur et la voie d'entrée du micro - et les niveaux.",
        max_of(found->peak_to_noise_db, 0.0), least_peak_to_noise_db);
    if (run.mode() == None)
        text += phrase(
            " If the audio chain delays the signal by more than {:.0} ms, use the Electric timing reference.",
            " Si la chaîne audio retarde le signal de plus de {:.0} ms, utilisez la référence temporelle électrique.",
            found->max_delay_ms);
    return fail(text);
}

/// Fades in over the last 100 ms before the sweep, and out over the last 10 ms.
void soften_edges(std::span<double> samples, const PlaybackLayout& layout) {
    const std::size_t rise_start = 4 * layout.half_second / 5;
    dsp::fade_in(samples.subspan(std::min(rise_start, samples.size())), layout.half_second - rise_start);
    if (const std::size_t fall = layout.sample_rate / 100; fall <= samples.size())
        dsp::fade_to_silence(samples.last(fall), fall);
}

PhraseStatus check_arrival(const SweepPlan& sweep, const TruncatedIR& ir) {
    if (ir.h2_protrusion_ms) {
        const double allowed_ms = 1000.0 * (1.0 - h2_tail_share) * sweep.harmonic_lead_s(2);
        return fail(phrase(
            "Capture rejected: the impulse response arrives {:.0} ms late (latency plus Manual offset), and this "
            "sweep allows {:.0} ms before its second harmonic overlaps it.\n\nUse a longer sweep or the Electric "
            "timing reference (it removes the audio chain latency), or reduce the Manual offset in audio "
            "settings.",
            "Capture rejetée\u00a0: la réponse impulsionnelle arrive avec {:.0} ms de retard (latence plus décalage "
            "manuel), et ce balayage n'admet que {:.0} ms avant que son deuxième harmonique ne la "
            "chevauche.\n\nUtilisez un balayage plus long ou la référence temporelle électrique (elle supprime "
            "la latence de la chaîne audio), ou réduisez le décalage manuel dans les réglages audio.",
            *ir.h2_protrusion_ms + allowed_ms, allowed_ms));
    }
    if (ir.h1_truncated_ms > 0.0)
        return fail(phrase(
            "Capture rejected: h1 arrives {:.1} ms before the truncation point. Increase the Manual offset in "
            "audio settings, or check acoustic distances if using Acoustic timing reference.",
            "Capture rejetée\u00a0: h1 arrive {:.1} ms avant le point de troncature. Augmentez le décalage manuel "
            "dans les réglages audio, ou vérifiez les distances acoustiques si vous utilisez la référence "
            "temporelle acoustique.",
            ir.h1_truncated_ms));
    return {};
}

/// How far either way the timestamps may have put the recording, when they placed it.
double timing_uncertainty_ms(const CaptureRun& run, const std::optional<TimestampAlignment>& timestamps) {
    return timestamps ? timestamps->uncertainty_ms(run.layout.sample_rate) : 0.0;
}

PhraseResult<TruncatedIR> impulse_response(const CaptureRun& run, const SweepSet& sweep,
                                           const AlignedRecording& aligned) {
    const std::vector<SignalView> segments = split_into_sweeps(aligned.samples, run.layout);
    if (const PhraseStatus present = segments.empty() ? PhraseStatus() : check_sweep_present(run, sweep, segments[0]);
        !present)
        return fail(present.error());

    Signal average =
        dsp::average_aligned_sweeps(segments, sweep.inverse_sweep, sweep.sample_rate, dsp::alignment_window_ms);
    soften_edges(average, run.layout);
    const PhraseResult<Signal> raw_ir = deconvolve(average, sweep.inverse_sweep);
    if (!raw_ir)
        return fail(raw_ir.error());
    PhraseResult<TruncatedIR> ir = truncate_impulse_response(sweep, *raw_ir, run.settings.timing_ref_offset_ms,
                                                             timing_uncertainty_ms(run, aligned.timestamps));
    if (const PhraseStatus in_time = ir ? check_arrival(sweep, *ir) : PhraseStatus(); !in_time)
        return fail(in_time.error());
    return ir;
}

} // namespace

PhraseResult<CaptureResult> analyse_recording(CaptureRun& run, const SweepSet& sweep,
                                              const std::optional<TimingReference>& reference, Recording recording) {
    const PhraseResult<double> peak = check_recording(run, recording);
    if (!peak)
        return fail(peak.error());
    const PhraseResult<AlignedRecording> aligned = align(run, reference, std::exchange(recording, {}));
    if (!aligned)
        return fail(aligned.error());
    PhraseResult<TruncatedIR> ir = impulse_response(run, sweep, *aligned);
    if (!ir)
        return fail(ir.error());

    CaptureResult result{.clean_ir = std::move(ir->complete_ir),
                         .dist_ir = std::move(ir->dist_ir),
                         .sample_rate = run.layout.sample_rate,
                         .ess_start_freq_hz = sweep.f1_sweep,
                         .ess_end_freq_hz = sweep.f2_sweep,
                         .ess_duration_seconds = sweep.params.duration_seconds,
                         .final_peak_db = *peak > 0.0 ? dsp::amplitude_to_db(*peak) : silence_db,
                         .captured_at = std::chrono::system_clock::now()};
    result.truncation_offset = result.dist_ir.size();
    if (aligned->timestamps) {
        result.timestamp_jitter_ms = aligned->timestamps->jitter_ms;
        result.timing_correction_samples = aligned->timestamps->correction_samples;
        result.arrival_ms = ir->h1_delay_ms;
        result.arrival_uncertainty_ms = timing_uncertainty_ms(run, aligned->timestamps);
        log::info("[IRCapture::capture_thread] Without a timing reference, the main peak arrives {:.2} ms after a "
                  "wire's would, give or take {:.1} ms",
                  *result.arrival_ms, *result.arrival_uncertainty_ms);
    }
    log::info(
        "[IRCapture::capture_thread] Capture completed: Final peak = {:.1} dB, h1 length = {} samples ({:.1} ms), "
        "Distortion IR length = {} samples ({:.1} ms)",
        result.final_peak_db, result.clean_ir.size(), 1000.0 * run.layout.seconds(result.clean_ir.size()),
        result.dist_ir.size(), 1000.0 * run.layout.seconds(result.dist_ir.size()));
    return result;
}

} // namespace korvel::capture
