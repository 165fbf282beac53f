#include "capture/signal/timing_reference.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::capture {
namespace {

using dsp::Signal;

constexpr double chirp_start_hz = 5000.0;
constexpr double chirp_growth_per_s = 4.0 * std::numbers::ln2; // Two octaves in half a second.
constexpr double electric_nominal_db = -6.0;
constexpr double first_arrival_share = 0.1;
constexpr double least_correlation_db = -40.0;

Signal bare_chirp(std::uint32_t sample_rate) {
    Signal chirp(sample_rate / 2);
    for (std::size_t i = 0; i < chirp.size(); ++i) {
        const double growth = std::exp(chirp_growth_per_s * static_cast<double>(i) / sample_rate);
        chirp[i] = std::sin(dsp::two_pi * chirp_start_hz / chirp_growth_per_s * (growth - 1.0));
    }
    return chirp;
}

void set_peak_db(Signal& signal, double level_db) {
    if (const double peak = dsp::peak_level(signal); peak > 0.0)
        dsp::scale(signal, dsp::db_to_amplitude(level_db) / peak);
}

PhraseResult<std::size_t> first_arrival(dsp::SignalView zone) {
    const double highest = dsp::peak_level(zone);
    const double threshold = first_arrival_share * highest;
    const auto arrival = std::ranges::find_if(zone, [&](double value) { return std::abs(value) > threshold; });
    if (arrival != zone.end())
        return static_cast<std::size_t>(arrival - zone.begin());
    log::warn("[TimingReference] No significant peak found in chirp zone (threshold: {:.6}, max: {:.6})", threshold,
              highest);
    return fail(
        Text{"Timing reference not detected: no chirp found before the sweep. Check channels and levels.",
             "Référence temporelle non détectée\u00a0: aucun chirp trouvé avant le balayage. Vérifiez les voies "
             "et les niveaux."});
}

} // namespace

TimingReference TimingReference::electric(double level_db, std::uint32_t sample_rate) {
    Signal chirp = bare_chirp(sample_rate);
    set_peak_db(chirp, electric_nominal_db);
    Signal inverse(chirp.rbegin(), chirp.rend());
    for (std::size_t i = 0; i < inverse.size(); ++i)
        inverse[i] *= std::exp(-chirp_growth_per_s * static_cast<double>(i) / sample_rate);
    if (const double peak = dsp::peak_level(dsp::fft_convolve(chirp, inverse)); peak > 1e-10)
        dsp::scale(inverse, 1.0 / peak);
    set_peak_db(chirp, level_db);
    return {std::move(chirp), std::move(inverse)};
}

TimingReference TimingReference::acoustic(double level_db, std::uint32_t sample_rate) {
    Signal chirp = bare_chirp(sample_rate);
    const std::size_t taper = std::max<std::size_t>(chirp.size() / 100, 1);
    dsp::fade_in(chirp, taper);
    dsp::fade_to_silence(std::span(chirp).last(taper), taper);
    Signal matched(chirp.rbegin(), chirp.rend());
    if (const double energy = dsp::energy(matched); energy > 0.0)
        dsp::scale(matched, 1.0 / std::sqrt(energy));
    set_peak_db(chirp, level_db);
    return {std::move(chirp), std::move(matched)};
}

PhraseResult<TimingReference::Detection> TimingReference::detect_offset(dsp::SignalView recording,
                                                                        std::optional<std::size_t> sweep_start) const {
    if (recording.empty())
        return fail(Text{"Empty signal for timing detection", "Signal vide pour la détection temporelle"});
    const Signal filtered = dsp::fft_convolve(recording, filter);
    const PhraseResult<std::size_t> offset =
        sweep_start ? first_arrival(std::span(filtered).first(std::min(*sweep_start, filtered.size())))
                    : dsp::last_peak_index(filtered);
    if (!offset)
        return fail(offset.error());

    const double correlation_db = dsp::amplitude_to_db(std::abs(filtered[*offset]));
    if (correlation_db < least_correlation_db)
        return fail(
            phrase("Timing reference not detected (correlation too low: {:.1} dB). Check channels and levels.",
                   "Référence temporelle non détectée (corrélation trop faible\u00a0: {:.1} dB). Vérifiez les voies et "
                   "les niveaux.",
                   correlation_db));
    return Detection{*offset, correlation_db};
}

} // namespace korvel::capture
