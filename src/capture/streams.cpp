#include "capture/streams.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "dsp/signal/units.h"

#include <numeric>

namespace korvel::capture {

PhraseStatus OpenStreams::start() const {
    if (const PhraseStatus started = input->start(); !started)
        return fail(phrase("Failed to start input stream: {}", "Échec du démarrage du flux d'entrée\u00a0: {}",
                           started.error()));
    if (const PhraseStatus started = output ? output->start() : PhraseStatus(); !started)
        return fail(phrase("Failed to start output stream: {}", "Échec du démarrage du flux de sortie\u00a0: {}",
                           started.error()));
    return {};
}

LostDevices OpenStreams::confirm_lost(LostDevices seen) const {
    if (!seen)
        return seen;
    if (!seen.input)
        seen.input = input->lost();
    if (!seen.output && output)
        seen.output = output->lost();
    return seen;
}

Phrase lost_devices_text(const LostDevices& lost) {
    if (lost.input && lost.output)
        return phrase(
            "Both audio devices were lost during the measurement. Input: {} Output: {}",
            "Les deux périphériques audio ont été perdus pendant la mesure. Entrée\u00a0: {} Sortie\u00a0: {}",
            *lost.input, *lost.output);
    return lost.input ? *lost.input : lost.output.value_or(Phrase());
}

MicrophoneTap::MicrophoneTap(const project::AudioSettings& settings, const audio::StreamConfig& stream)
    : channels_(stream.channels), channel_(settings.measurement_input_channel), gain_(input_gain(settings)) {}

float MicrophoneTap::read(std::span<const float> frame) const {
    if (channel_ < channels_)
        return frame[channel_];
    return std::accumulate(frame.begin(), frame.end(), 0.0F) / static_cast<float>(channels_);
}

bool MicrophoneTap::buffer_clips(float peak) {
    if (warm_up_buffers_ == 0)
        return peak >= 1.0F;
    --warm_up_buffers_;
    return false;
}

float input_gain(const project::AudioSettings& settings) {
    return static_cast<float>(dsp::db_to_amplitude(settings.input_gain_compensation_db));
}

void wait_until(audio::Backend& backend, Duration limit, Duration step, FunctionRef<bool()> condition) {
    const Instant deadline = backend.now() + limit;
    while (!condition() && backend.now() < deadline)
        backend.sleep(step);
}

PhraseStatus check_formats(const audio::DuplexConfig& config) {
    for (const audio::SampleFormat format : {config.input.format, config.output.format})
        if (!audio::is_recordable(format))
            return fail(
                phrase("The audio driver uses a sample format Korvel cannot record ({}). In the driver settings, "
                       "choose 16, 24 or 32-bit integer, or 32-bit float.",
                       "Le pilote audio utilise un format d'échantillons que Korvel ne sait pas enregistrer ({}). "
                       "Dans les réglages du pilote, choisissez un entier 16, 24 ou 32 bits, ou un flottant 32 bits.",
                       audio::format_name(format)));
    return {};
}

PhraseStatus check_output_channel(std::size_t channel, const audio::StreamConfig& output) {
    if (channel < output.channels)
        return {};
    return fail(phrase("Invalid output channel: {} (device has {} channels, valid range: 0-{})",
                       "Voie de sortie invalide\u00a0: {} (le périphérique a {} voies, plage valide\u00a0: 0-{})",
                       channel, output.channels, saturating_sub(output.channels, 1)));
}

Phrase output_stream_failure_text(const Phrase& cause) {
    return phrase("Failed to create output stream: {}", "Échec de la création du flux de sortie\u00a0: {}", cause);
}

Phrase stream_error_message(const Phrase& error) {
    // The driver's own words are English, whatever the user speaks.
    const std::string lower = to_lower(error.en);
    const auto mentions = [&](std::initializer_list<std::string_view> marks) {
        return std::ranges::any_of(marks, [&](std::string_view mark) { return lower.contains(mark); });
    };
    if (mentions({"-2147024891", "0x80070005", "access denied", "access is denied", "accessdenied"}))
        return Text{
            "Audio device is being blocked. This is often caused by antivirus software (e.g. Kaspersky, ESET, "
            "McAfee) or security applications that hook audio devices.\n\nPlease temporarily disable your "
            "antivirus's audio monitoring/real-time protection, or add Korvel to its exception list.",
            "Le périphérique audio est bloqué. C'est souvent dû à un antivirus (Kaspersky, ESET, McAfee...) ou à "
            "une application de sécurité qui intercepte les périphériques audio.\n\nDésactivez temporairement la "
            "surveillance audio / protection en temps réel de votre antivirus, ou ajoutez Korvel à sa liste "
            "d'exceptions."};
    if (mentions({"0x800700bb", "0x8889000a", "0x80040154", "device unavailable"}))
        return Text{
            "Audio device is in use by another application or is in exclusive mode.\n\nTry closing other audio apps "
            "(Discord, Zoom, Teams, etc.) or disable exclusive mode in Windows Sound settings.",
            "Le périphérique audio est utilisé par une autre application ou en mode exclusif.\n\nFermez les autres "
            "applications audio (Discord, Zoom, Teams...) ou désactivez le mode exclusif dans les paramètres Son de "
            "Windows."};
    if (mentions({"loaddriver"}))
        return phrase(
            "Windows could not open the ASIO driver.\n\nCheck that the audio interface is connected and its driver "
            "software is running (for example, Dante Virtual Soundcard must be started and in ASIO mode). Then try "
            "again; if it still fails, send the Korvel log file to support.\n\nDetails: {}",
            "Windows n'a pas pu ouvrir le pilote ASIO.\n\nVérifiez que l'interface audio est connectée et que son "
            "logiciel pilote est lancé (par exemple, Dante Virtual Soundcard doit être démarré et en mode ASIO). "
            "Réessayez ensuite\u00a0; si l'échec persiste, envoyez le fichier journal de Korvel au support.\n\n"
            "Détails\u00a0: {}",
            error);
    if (mentions({"only supports loading one driver"}))
        return phrase(
            "Another ASIO driver is still open in Korvel. ASIO opens one driver at a time: select the same ASIO "
            "device for input and output, then try again.\n\nDetails: {}",
            "Un autre pilote ASIO est encore ouvert dans Korvel. ASIO n'ouvre qu'un pilote à la fois\u00a0: choisissez "
            "le même périphérique ASIO en entrée et en sortie, puis réessayez.\n\nDétails\u00a0: {}",
            error);
    return error;
}

} // namespace korvel::capture
