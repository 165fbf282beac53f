#include "app/filters/target_dsp.h"

#include "base/language.h"
#include "engine/rebuild/rebuild.h"
#include "project/limits.h"

#include <stdexcept>

namespace korvel::app {

Status set_sample_rate(project::Project& project, std::size_t fs_idx) {
    if (fs_idx >= project::sample_rates.size())
        throw std::out_of_range("no sample rate of that index");
    const std::uint32_t rate = project::sample_rates[fs_idx];
    for (std::size_t driver = 0; driver < project.speakers.size(); ++driver) {
        const std::optional<engine::OversizedMeasurement> oversized =
            engine::oversized_measurement(project.speakers[driver], rate);
        if (!oversized)
            continue;
        return fail(trf("The sample rate stays {} Hz: measurement {} of {}, {} samples at {} Hz, would hold {} samples "
                        "at {} Hz, beyond the {} that a measurement may hold.",
                        "La fréquence d'échantillonnage reste {} Hz : la mesure {} de {}, {} échantillons à {} Hz, "
                        "en compterait {} à {} Hz, au-delà des {} qu'une mesure peut compter.",
                        project.sample_rate(), oversized->index + 1, project::driver_display_name(project, driver),
                        oversized->samples, project.speakers[driver].init_fs, oversized->resampled, rate,
                        project::max_resampled_samples));
    }
    project.fs_idx = fs_idx;
    project.need_update = true;
    return {};
}

void set_iir_q_platform(project::Project& project, project::IirQPlatform platform) {
    project.iir_q_platform = platform;
    // No curve depends on it, but the raised flag makes it an undo step and something to save, as every edit is.
    project.need_update = true;
}

} // namespace korvel::app
