#include "app/settings/effects.h"
#include "app/korvel_app.h"

#include <utility>

namespace korvel::app {

void request_recompute(project::Project& project) {
    project.need_update = true;
}

void request_recompute(KorvelApp& app) {
    request_recompute(app.project);
}

void recompute_and_resample_sonogram(KorvelApp& app) {
    request_recompute(app);
    mark_sonogram_stale(app.analysis_windows.directivity, app.clock, false);
}

void invalidate_driver_responses(project::Project& project) {
    for (project::Driver& driver : project.drivers())
        driver.mark_changed();
    request_recompute(project);
}

void invalidate_driver_responses(KorvelApp& app) {
    invalidate_driver_responses(app.project);
}

void enforce_hidden_fir_delays(KorvelApp& app) {
    if (app.settings.show_fir_manual_delay_compensation)
        return;
    project::Project& project = app.project;
    const auto clear = [&](double& delay_ms) { project.need_update |= std::exchange(delay_ms, 0.0) != 0.0; };
    for (project::Driver& driver : project.drivers())
        clear(driver.fir_comp_delay_ms);
    clear(project.global_cor.fir_comp_delay_ms);
    project.need_update |= !std::exchange(app.settings.enable_auto_causal_alignment, true);
}

void manual_fir_delay_switched(KorvelApp& app) {
    enforce_hidden_fir_delays(app);
    if (!app.settings.show_fir_manual_delay_compensation)
        request_recompute(app);
}

} // namespace korvel::app
