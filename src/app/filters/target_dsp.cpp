#include "app/filters/target_dsp.h"

#include "base/language.h"
#include "engine/jobs/measurement_rebuilder.h"
#include "project/limits.h"

#include <stdexcept>
#include <utility>

namespace korvel::app {

namespace {

Phrase rate_refusal(const project::Project& project, const engine::ResamplingAllotment& allotment, std::uint32_t rate) {
    const engine::UnresampledMeasurement& first = allotment.left.front();
    const Phrase driver = project::driver_display_phrase(project, first.driver);
    if (first.left.refusal == project::ResamplingRefusal::TooLong)
        return phrase(
            "The sample rate stays {} Hz: measurement {} of {}, {} samples at {} Hz, would hold {} samples at "
            "{} Hz, beyond the {} that a measurement may hold.",
            "La fréquence d'échantillonnage reste {} Hz\u00a0: la mesure {} de {}, {} échantillons à {} Hz, en "
            "compterait {} à {} Hz, au-delà des {} qu'une mesure peut compter.",
            project.sample_rate(), first.measurement + 1, driver, first.left.samples,
            project.speakers[first.driver].init_fs, first.left.resampled, rate, project::max_resampled_samples);
    return phrase(
        "The sample rate stays {} Hz: at {} Hz the measurements would hold {} samples together, beyond the {} "
        "that a project's measurements may hold once resampled; {} of them would have no curves, the first "
        "being measurement {} of {}.",
        "La fréquence d'échantillonnage reste {} Hz\u00a0: à {} Hz, les mesures compteraient {} échantillons "
        "ensemble, au-delà des {} que les mesures d'un projet peuvent compter une fois rééchantillonnées\u00a0; "
        "{} d'entre elles n'auraient pas de courbes, la première étant la mesure {} de {}.",
        project.sample_rate(), rate, allotment.wanted, project::max_resampled_total_samples, allotment.left.size(),
        first.measurement + 1, driver);
}

} // namespace

PhraseResult<project::Change> set_sample_rate(project::Project& project, std::size_t fs_idx) {
    if (fs_idx >= project::sample_rates.size())
        throw std::out_of_range("no sample rate of that index");
    const std::uint32_t rate = project::sample_rates[fs_idx];
    if (const engine::ResamplingAllotment allotment = engine::resampling_allotment(project, rate);
        !allotment.left.empty())
        return fail(rate_refusal(project, allotment, rate));
    if (std::exchange(project.fs_idx, fs_idx) == fs_idx)
        return project::Change::None;
    return project::Change::Filters | project::Change::Processing;
}

project::Change set_iir_q_platform(project::Project& project, project::IirQPlatform platform) {
    project.iir_q_platform = platform;
    // No curve depends on it, but the recompute that it asks for makes it an undo step and something to save, as every
    // edit is.
    return project::Change::Filters;
}

} // namespace korvel::app
