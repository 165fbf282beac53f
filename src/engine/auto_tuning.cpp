#include "engine/auto_tuning.h"

#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/design/auto_delay.h"
#include "dsp/design/auto_level.h"
#include "project/limits.h"

#include <cmath>

namespace korvel::engine {
namespace {

/// Below these, a new value is the one the driver has.
constexpr double delay_tolerance_ms = 0.0001;
constexpr double gain_tolerance_db = 0.01;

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

/// Proposes a driver's new value, kept only where it differs from the one it has: a report counts what changed.
void propose(project::DriverTuning& tuning, const project::Project& project, std::size_t driver, double value,
             double tolerance) {
    if (std::abs(project.speakers[driver].*tuning.setting - value) > tolerance)
        tuning.values.push_back({driver, value});
}

/// The names in both languages: a driver without a name of its own is named in each.
Phrase driver_names(const project::Project& project, std::span<const std::size_t> eligible,
                    std::span<const std::size_t> positions) {
    return in_both_languages([&] {
        std::vector<std::string> names;
        for (const std::size_t i : positions)
            names.push_back(project::driver_display_name(project, eligible[i]));
        return join(names, ", ");
    });
}

std::string level_report(const project::Project& project, const project::DriverTuning& tuning,
                         const dsp::AutoLevelResult& result, std::span<const std::size_t> eligible) {
    if (tuning.values.empty() && (!result.unshared.empty() || !result.at_limit.empty()))
        return tr("Driver levels unchanged.", "Niveaux des haut-parleurs inchangés.");
    if (tuning.values.empty())
        return trf("Driver levels already balanced (±{:.1} dB from flat).",
                   "Niveaux des haut-parleurs déjà équilibrés (±{:.1} dB de la courbe plate).",
                   result.deviation_before_db);
    std::vector<std::string> adjusted;
    for (const project::DriverTuning::Value& found : tuning.values)
        adjusted.push_back(
            user_format("{} {:+.1} dB", project::driver_display_name(project, found.driver), found.value));
    const std::string deviation =
        trf("Deviation from flat: ±{:.1} dB before, ±{:.1} dB after ({:.0} Hz - {:.0} Hz).",
            "Écart à la courbe plate\u00a0: ±{:.1} dB avant, ±{:.1} dB après ({:.0} Hz - {:.0} Hz).",
            result.deviation_before_db, result.deviation_after_db, result.band_low_hz, result.band_high_hz);
    if (!result.reference)
        return trf("Levels adjusted: {}.\n{}", "Niveaux ajustés\u00a0: {}.\n{}", join(adjusted, ", "), deviation);
    return trf("Levels adjusted: {}, with {} as the 0 dB reference.\n{}",
               "Niveaux ajustés\u00a0: {}, avec {} comme référence à 0 dB.\n{}", join(adjusted, ", "),
               project::driver_display_name(project, eligible[*result.reference]), deviation);
}

} // namespace

PhraseResult<project::DriverTuning> auto_align_drivers(const project::Project& project) {
    const std::vector<std::size_t> eligible = eligible_drivers(project);
    if (eligible.size() < 2)
        return fail(
            Phrase("Auto-align needs at least two active drivers with a computed response.",
                   "L'alignement auto nécessite au moins deux haut-parleurs actifs dont la réponse est calculée."));

    std::vector<dsp::AutoDelayDriver> inputs;
    for (const std::size_t index : eligible) {
        const project::Driver& driver = project.speakers[index];
        inputs.push_back({driver.measurements[0].filtered_ir, driver.time_delay_ms, driver.delay_compensation_ms});
    }
    const PhraseResult<dsp::AutoDelayResult> result = dsp::auto_delay(inputs, project.sample_rate());
    if (!result)
        return fail(result.error());

    project::DriverTuning tuning{.setting = &project::Driver::time_delay_ms};
    for (std::size_t i = 0; i < eligible.size(); ++i)
        propose(tuning, project, eligible[i], clamp_to(result->delays_ms[i], 0.0, delay_limit_ms(project)),
                delay_tolerance_ms);
    const std::size_t changed = tuning.values.size();
    log::info("[auto_align_drivers] {} of {} drivers aligned, {} delay(s) changed",
              eligible.size() - result->unaligned.size(), eligible.size(), changed);

    tuning.report = changed > 0 ? phrase("Aligned {} driver delay(s) by phase overlap.",
                                         "{} retard(s) de haut-parleur aligné(s) par recouvrement de phase.", changed)
                                : Phrase("Driver delays already aligned: none changed.",
                                         "Retards des haut-parleurs déjà alignés\u00a0: aucun n'a changé.");
    if (!result->unaligned.empty())
        tuning.report += phrase(" No shared band for: {}.", " Aucune bande commune pour\u00a0: {}.",
                                driver_names(project, eligible, result->unaligned));
    return tuning;
}

PhraseResult<project::DriverTuning> auto_level_drivers(const project::Project& project) {
    const std::vector<std::size_t> eligible = eligible_drivers(project);
    if (eligible.size() < 2)
        return fail(Phrase("Auto-level needs at least two active drivers with a computed response.",
                           "L'équilibrage des niveaux nécessite au moins deux haut-parleurs actifs dont la réponse est "
                           "calculée."));

    std::vector<dsp::AutoLevelDriver> inputs;
    for (const std::size_t index : eligible) {
        const project::Driver& driver = project.speakers[index];
        inputs.push_back({driver.measurements[0].filtered_ir, driver.gain, driver.time_delay_ms,
                          driver.delay_compensation_ms, project::max_driver_gain_db});
    }
    const PhraseResult<dsp::AutoLevelResult> result = dsp::auto_level(inputs, project.sample_rate());
    if (!result)
        return fail(result.error());

    project::DriverTuning tuning{.setting = &project::Driver::gain};
    for (std::size_t i = 0; i < eligible.size(); ++i)
        propose(tuning, project, eligible[i], result->gains_db[i], gain_tolerance_db);
    log::info("[auto_level_drivers] {} of {} drivers adjusted, deviation from flat {:.1} dB before, {:.1} dB after",
              tuning.values.size(), eligible.size(), result->deviation_before_db, result->deviation_after_db);

    tuning.report = in_both_languages([&] { return level_report(project, tuning, *result, eligible); });
    if (!result->unshared.empty())
        tuning.report += phrase("\nNo band shared with the other drivers, gain left as it is: {}.",
                                "\nAucune bande commune avec les autres haut-parleurs, gain laissé tel quel\u00a0: {}.",
                                driver_names(project, eligible, result->unshared));
    if (!result->at_limit.empty())
        tuning.report += phrase("\nNo level found within ±{:.0} dB, gain left as it is: {}.",
                                "\nAucun niveau trouvé à moins de ±{:.0} dB, gain laissé tel quel\u00a0: {}.",
                                project::max_driver_gain_db, driver_names(project, eligible, result->at_limit));
    return tuning;
}

} // namespace korvel::engine
