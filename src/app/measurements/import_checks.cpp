#include "app/measurements/import_checks.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "capture/capture_result.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

namespace korvel::app {
namespace {

constexpr double refused_peak_ms = 200.0;
constexpr double warned_peak_ms = 20.0;
constexpr std::size_t level_fft_len = 1024;

std::string refusal_text(const OtherSampleRate& rates) {
    return trf("Refused: this impulse response is at {} Hz but the other measurements of this driver are at {} Hz. "
               "All measurements of a driver must use the same sample rate.",
               "Refusé\u00a0: cette réponse impulsionnelle est à {} Hz mais les autres mesures de ce HP sont à {} Hz. "
               "Toutes les mesures d'un HP doivent avoir la même fréquence d'échantillonnage.",
               rates.import_rate, rates.driver_rate);
}

std::string refusal_text(InvalidSamples) {
    return tr("Import refused: the impulse response contains invalid (NaN or infinite) samples.",
              "Import refusé\u00a0: la réponse impulsionnelle contient des échantillons invalides (NaN ou infinis).");
}

std::string refusal_text(const LatePeak& late) {
    return trf(
        "Import rejected: Main peak detected at {:.1} ms (max: 200 ms).\n\nKorvel reproduces the complete signal "
        "processing chain, and to maintain reasonable performance, impulse responses must have reasonable "
        "length as well.\n\n200 ms of delay corresponds to a distance of 68 meters, which is excessive and "
        "imposes many unnecessary zeros before the IR peak, unnecessarily burdening computation.",
        "Importation rejetée\u00a0: pic principal détecté à {:.1} ms (max.\u00a0: 200 ms).\n\nKorvel reproduit "
        "toute la chaîne de traitement du signal\u00a0; pour garder des performances raisonnables, les réponses "
        "impulsionnelles doivent elles aussi avoir une longueur raisonnable.\n\n200 ms de retard correspondent "
        "à une distance de 68 mètres\u00a0: c'est excessif et cela impose de nombreux zéros inutiles avant le "
        "pic de la RI, ce qui alourdit inutilement les calculs.",
        late.peak_ms);
}

} // namespace

std::optional<double> low_level_db(dsp::SignalView ir, double fs) {
    // The top is at least the spectrum's RMS, which is the root of the energy (Parseval): that settles most responses.
    double energy = 0.0;
    for (const double sample : ir)
        energy += sample * sample;
    if (energy > dsp::db_to_power(capture::low_level_db))
        return std::nullopt;

    double top = 0.0;
    for (const dsp::CurvePoint& bin : dsp::magnitude_spectrum(ir, fs, level_fft_len))
        top = std::max(top, bin.value);
    const double level_db = dsp::amplitude_to_db(top);
    return level_db < capture::low_level_db ? std::optional(level_db) : std::nullopt;
}

bool has_finite_samples(const ImportedIr& ir) {
    const auto finite = [](double sample) { return std::isfinite(sample); };
    return std::ranges::all_of(ir.samples, finite) && std::ranges::all_of(ir.distortion, finite);
}

std::optional<OtherSampleRate> check_sample_rate(const project::Driver& driver, AnglePair angles,
                                                 std::size_t sample_rate) {
    if (sample_rate == driver.init_fs || !has_ir_besides(driver, angles))
        return std::nullopt;
    return OtherSampleRate{sample_rate, driver.init_fs};
}

std::expected<ImportWarnings, ImportRefusal> check_imported_measurement(const project::Driver& driver, AnglePair angles,
                                                                        const ImportedIr& ir) {
    using Refused = std::unexpected<ImportRefusal>;
    if (const std::optional<OtherSampleRate> rates = check_sample_rate(driver, angles, ir.sample_rate))
        return Refused(*rates);
    if (!has_finite_samples(ir))
        return Refused(InvalidSamples{});
    if (ir.samples.empty() || ir.sample_rate == 0 || ir.sweep)
        return ImportWarnings{};

    const auto fs = static_cast<double>(ir.sample_rate);
    const std::size_t peak = last_argmax(ir.samples, absolute).value_or(0);
    const double peak_ms = static_cast<double>(peak) * 1000.0 / fs;
    log::info("[Import] Peak position: {} samples, delay: {:.1} ms (fs={})", peak, peak_ms, ir.sample_rate);
    if (peak_ms > refused_peak_ms)
        return Refused(LatePeak{peak_ms});
    return ImportWarnings{peak_ms > warned_peak_ms ? std::optional(peak_ms) : std::nullopt,
                          low_level_db(ir.samples, fs)};
}

std::string check_ir_content(const ImportRefusal& refusal) {
    return std::visit([](const auto& reason) { return refusal_text(reason); }, refusal);
}

} // namespace korvel::app
