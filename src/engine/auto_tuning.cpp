#include "engine/auto_tuning.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/design/auto_delay.h"
#include "dsp/design/auto_level.h"

#include <cmath>

namespace korvel::engine {
namespace {

constexpr double delay_tolerance_ms = 0.0001;
constexpr double max_gain_db = 40.0;

/// The positions of the enabled drivers that have a computed on-axis response.
std::vector<std::size_t> eligible_drivers(const project::Project& project) {
    const std::span<const project::Driver> drivers = project.drivers();
    std::vector<std::size_t> eligible;
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i].enabled && !drivers[i].measurements.empty() && !drivers[i].measurements[0].filtered_ir.empty())
            eligible.push_back(i);
    return eligible;
}

double delay_limit_ms(const project::Project& project) {
    if (!project.amplifier())
        return project::max_driver_delay_ms;
    const double fs = project.sample_rate();
    return std::floor(project::fusionamp_max_delay_ms * fs / 1000.0) * 1000.0 / fs;
}

std::string level_report(const dsp::AutoLevelResult& result, const std::vector<std::string>& adjusted,
                         std::string_view reference) {
    if (adjusted.empty())
        return trf("Driver levels already balanced (±{:.1} dB from flat).",
                   "Niveaux des haut-parleurs déjà équilibrés (±{:.1} dB de la courbe plate).",
                   result.deviation_before_db);
    return trf("Levels adjusted: {}, with {} as the 0 dB reference.\n"
               "Deviation from flat: ±{:.1} dB before, ±{:.1} dB after ({:.0} Hz - {:.0} Hz).",
               "Niveaux ajustés\u00a0: {}, avec {} comme référence à 0 dB.\n"
               "Écart à la courbe plate\u00a0: ±{:.1} dB avant, ±{:.1} dB après ({:.0} Hz - {:.0} Hz).",
               join(adjusted, ", "), reference, result.deviation_before_db, result.deviation_after_db,
               result.band_low_hz, result.band_high_hz);
}

} // namespace

Result<project::DriverTuning> auto_align_drivers(const project::Project& project) {
    const std::vector<std::size_t> eligible = eligible_drivers(project);
    if (eligible.size() < 2)
        return fail(tr("Auto-align needs at least two active drivers with a computed response.",
                       "L'alignement auto nécessite au moins deux haut-parleurs actifs dont la réponse est calculée."));

    std::vector<dsp::AutoDelayDriver> inputs;
    for (const std::size_t index : eligible) {
        const project::Driver& driver = project.speakers[index];
        inputs.push_back({driver.measurements[0].filtered_ir, driver.time_delay_ms, driver.delay_compensation_ms});
    }
    const Result<dsp::AutoDelayResult> result = dsp::auto_delay(inputs, project.sample_rate());
    if (!result)
        return fail(result.error());

    project::DriverTuning tuning{.setting = &project::Driver::time_delay_ms};
    for (std::size_t i = 0; i < eligible.size(); ++i) {
        const double delay_ms = clamp_to(result->delays_ms[i], 0.0, delay_limit_ms(project));
        if (std::abs(project.speakers[eligible[i]].time_delay_ms - delay_ms) > delay_tolerance_ms)
            tuning.values.push_back({eligible[i], delay_ms});
    }
    const bool changed = !tuning.values.empty();
    log::info("[auto_align_drivers] {} of {} drivers aligned{}", eligible.size() - result->unaligned.size(),
              eligible.size(), changed ? ", delays changed" : ", delays unchanged");

    const std::size_t aligned = eligible.size() - result->unaligned.size();
    tuning.report =
        changed ? trf("Aligned {} driver delay(s) by phase overlap.",
                      "{} retard(s) de haut-parleur aligné(s) par recouvrement de phase.", aligned)
                : trf("{} driver delay(s) already aligned.", "{} retard(s) de haut-parleur déjà aligné(s).", aligned);
    std::vector<std::string> unaligned;
    for (const std::size_t i : result->unaligned)
        unaligned.push_back(project::driver_display_name(project, eligible[i]));
    if (!unaligned.empty())
        tuning.report +=
            trf(" No shared band for: {}.", " Aucune bande commune pour\u00a0: {}.", join(unaligned, ", "));
    return tuning;
}

Result<project::DriverTuning> auto_level_drivers(const project::Project& project) {
    const std::vector<std::size_t> eligible = eligible_drivers(project);
    if (eligible.size() < 2)
        return fail(tr("Auto-level needs at least two active drivers with a computed response.",
                       "L'équilibrage des niveaux nécessite au moins deux haut-parleurs actifs dont la réponse est "
                       "calculée."));

    std::vector<dsp::AutoLevelDriver> inputs;
    for (const std::size_t index : eligible) {
        const project::Driver& driver = project.speakers[index];
        inputs.push_back(
            {driver.measurements[0].filtered_ir, driver.gain, driver.time_delay_ms, driver.delay_compensation_ms});
    }
    const Result<dsp::AutoLevelResult> result = dsp::auto_level(inputs, project.sample_rate());
    if (!result)
        return fail(result.error());

    project::DriverTuning tuning{.setting = &project::Driver::gain};
    std::vector<std::string> adjusted;
    for (std::size_t i = 0; i < eligible.size(); ++i) {
        if (result->changes_db[i] == 0.0)
            continue;
        const double gain_db = clamp_to(result->gains_db[i], -max_gain_db, max_gain_db);
        tuning.values.push_back({eligible[i], gain_db});
        adjusted.push_back(user_format("{} {:+.1} dB", project::driver_display_name(project, eligible[i]), gain_db));
    }
    log::info("[auto_level_drivers] {} of {} drivers adjusted, deviation from flat {:.1} dB before, {:.1} dB after",
              adjusted.size(), eligible.size(), result->deviation_before_db, result->deviation_after_db);

    tuning.report = level_report(*result, adjusted, project::driver_display_name(project, eligible[result->reference]));
    if (!result->all_time_aligned)
        tuning.report += tr("\nSome drivers could not be time-aligned for the fit: check their delays.",
                            "\nCertains haut-parleurs n'ont pas pu être alignés temporellement pour le calcul\u00a0: "
                            "vérifiez leurs retards.");
    return tuning;
}

} // namespace korvel::engine
