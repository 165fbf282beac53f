#include "app/filters/correction_rules.h"

#include "base/language.h"

namespace korvel::app {

std::optional<std::string> phase_guard_message(const std::optional<dsp::PhaseCorrectionStatus>& status,
                                               double tolerance_db) {
    if (!status)
        return std::nullopt;
    if (const auto* suppressed = std::get_if<dsp::PhaseCorrectionSuppressed>(&*status))
        return trf(
            "Phase correction not applied: the guard could not keep the magnitude within {:.1} dB (best attempt: {:.1} dB).",
            "Correction de phase non appliquée\u00a0: la garde n'a pas pu maintenir la magnitude à {:.1} dB près (meilleur essai\u00a0: {:.1} dB).",
            tolerance_db, suppressed->best_deviation_db);
    const auto& applied = std::get<dsp::PhaseCorrectionApplied>(*status);
    if (!applied.raised_low_edge)
        return std::nullopt;
    return trf("Guard limited the phase correction to {:.0}-{:.0} Hz.",
               "La garde a limité la correction de phase à {:.0}-{:.0} Hz.", applied.f_low, applied.f_high);
}

} // namespace korvel::app
