#include "capture/run/recording_checks.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "capture/streams.h"
#include "dsp/signal/units.h"

namespace korvel::capture {
namespace {

using enum project::TimingReferenceMode;

std::span<const float> after(std::span<const float> samples, std::size_t skipped) {
    return samples.subspan(std::min(skipped, samples.size()));
}

double peak_of(std::span<const float> samples) {
    float peak = 0.0F;
    for (const float sample : samples)
        peak = max_of(peak, std::abs(sample));
    return peak;
}

double level_db(double peak) {
    return peak > 0.0 ? dsp::amplitude_to_db(peak) : -120.0;
}

std::unexpected<Phrase> clipping_message(double peak) {
    return fail(phrase("The microphone clips ({:.1} dBFS), {}", "Le micro sature ({:.1} dBFS), {}", level_db(peak),
                       acoustic_clipping_advice()));
}

std::unexpected<Phrase> jitter_message(const Recording& recording) {
    return fail(Text{"Recording rejected due to excessive timing jitter.",
                     "Enregistrement rejeté\u00a0: gigue temporelle excessive."} +
                recording.stream_diagnostics());
}

/// A device that went away is the cause of whatever else went wrong, and what the user has to see first.
std::unexpected<Phrase> lost_devices_message(const Recording& recording) {
    return fail(lost_devices_text({recording.input.lost, recording.output.lost}) + recording.start_diagnostics());
}

PhraseStatus check_streams_ran(const Recording& recording, std::uint32_t sample_rate) {
    if (recording.input.lost || recording.output.lost)
        return lost_devices_message(recording);
    if (recording.input.callbacks > 0 && recording.output.callbacks > 0)
        return recording.broken ? jitter_message(recording) : PhraseStatus();
    const Text what = recording.input.callbacks == 0
                          ? Text{"The input device delivered no audio", "Le périphérique d'entrée n'a fourni aucun son"}
                          : Text{"The output device played nothing", "Le périphérique de sortie n'a rien joué"};
    return fail(
        phrase("{}: its stream did not start. Check that no other program uses it exclusively and that it runs at {} "
               "Hz.{}",
               "{}\u00a0: son flux n'a pas démarré. Vérifiez qu'aucun autre programme ne l'utilise en mode exclusif et "
               "qu'il fonctionne à {} Hz.{}",
               what, sample_rate, recording.stream_diagnostics()));
}

/// `peak` is as the converter saw it, before the input gain.
PhraseStatus check_clipping(const CaptureRun& run, double peak) {
    if (peak < 1.0)
        return {};
    if (run.mode() == Acoustic)
        return clipping_message(peak);
    return fail(phrase(
        "Measurement signal is CLIPPING (≥ 0 dBFS, measured: {:.1} dBFS). Reduce sweep output level or input "
        "gain.",
        "Le signal de mesure SATURE (≥ 0 dBFS, mesuré\u00a0: {:.1} dBFS). Réduisez le niveau de sortie du balayage "
        "ou le gain d'entrée.",
        level_db(peak)));
}

PhraseStatus check_reference(CaptureRun& run, std::span<const float> reference) {
    if (reference.empty())
        return fail(
            Text{"Timing reference INPUT buffer is EMPTY - no signal recorded on timing reference channel.",
                 "Le tampon d'ENTRÉE de la référence temporelle est VIDE - aucun signal enregistré sur la voie de "
                 "référence temporelle."});
    const double peak = peak_of(reference);
    log::info("[IRCapture::capture_thread] 📊 Timing reference INPUT level: {:.6} ({:.1} dBFS) - {} samples recorded",
              peak, level_db(peak), reference.size());

    if (const double converter_peak = peak / input_gain(run.settings); converter_peak >= 1.0) {
        if (run.mode() == Acoustic)
            return clipping_message(converter_peak);
        run.reference_clipped = true;
        return fail(phrase(
            "Timing reference signal is CLIPPING (≥ 0 dBFS, measured: {:.1} dBFS). Reduce timing reference "
            "output level or input gain to prevent distortion.",
            "Le signal de référence temporelle SATURE (≥ 0 dBFS, mesuré\u00a0: {:.1} dBFS). Réduisez le niveau de "
            "sortie de la référence temporelle ou le gain d'entrée pour éviter la distorsion.",
            level_db(converter_peak)));
    }
    if (level_db(peak) < low_level_db)
        return fail(phrase(
            "Timing reference signal too weak: {:.1} dBFS (minimum: {} dBFS). Check timing reference input "
            "channel and connections.",
            "Signal de référence temporelle trop faible\u00a0: {:.1} dBFS (minimum\u00a0: {} dBFS). Vérifiez la voie "
            "d'entrée de la référence temporelle et les branchements.",
            level_db(peak), low_level_db));
    return {};
}

PhraseStatus check_samples(const Recording& recording, std::span<const float> microphone) {
    if (recording.input.fell_behind || recording.output.fell_behind)
        return jitter_message(recording);
    if (microphone.empty())
        return fail(Text{"No audio data recorded", "Aucune donnée audio enregistrée"} + recording.stream_diagnostics());
    const auto is_finite = [](float sample) { return std::isfinite(sample); };
    if (!std::ranges::all_of(microphone, is_finite) || !std::ranges::all_of(recording.input.samples.span(), is_finite))
        return fail(
            Text{"The recording holds samples that are not numbers. Check the input device and the input gain "
                 "compensation.",
                 "L'enregistrement contient des échantillons qui ne sont pas des nombres. Vérifiez le périphérique "
                 "d'entrée et la compensation du gain d'entrée."});
    return {};
}

} // namespace

std::span<const float> trimmed_samples(const StreamTrace& trace, const PlaybackLayout& layout) {
    return after(trace.samples.span(), layout.half_second);
}

PhraseResult<double> check_recording(CaptureRun& run, const Recording& recording) {
    const std::span<const float> microphone = trimmed_samples(recording.output, run.layout);
    // Devices click as they start.
    const double peak =
        peak_of(after(microphone, std::min(run.layout.pre_silence, std::size_t{20} * run.settings.buffer_size)));

    PhraseStatus sound = check_streams_ran(recording, run.layout.sample_rate);
    if (sound)
        sound = check_clipping(run, peak / input_gain(run.settings));
    if (sound && run.mode() != None)
        sound = check_reference(run, trimmed_samples(recording.input, run.layout));
    if (sound)
        sound = check_samples(recording, microphone);
    if (!sound)
        return fail(sound.error());
    return peak;
}

Text acoustic_clipping_advice() {
    return {"from the reference chirp or from the measured speaker. Lower the level of the one too loud (chirp or "
            "sweep), or the microphone's input gain.",
            "à cause du chirp de référence ou du haut-parleur mesuré. Baissez le niveau de celui qui est trop fort "
            "(chirp ou balayage), ou le gain d'entrée du micro."};
}

} // namespace korvel::capture
