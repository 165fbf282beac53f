#include "app/settings/effects.h"
#include "app/analysis_windows.h"
#include "app/settings/setting.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <utility>

namespace korvel::app {

void report_filters_changed(const SettingTargets& targets) {
    targets.changed |= project::Change::Filters;
}

void recompute_and_resample_sonogram(const SettingTargets& targets) {
    report_filters_changed(targets);
    mark_sonogram_stale(targets.directivity, targets.clock, false);
}

void invalidate_driver_responses(const SettingTargets& targets) {
    targets.changed |= project::stale_results(targets.project.drivers());
    report_filters_changed(targets);
}

project::Change enforce_hidden_fir_delays(project::Settings& settings, project::Project& project) {
    if (settings.show_fir_manual_delay_compensation)
        return project::Change::None;
    bool changed = false;
    const auto clear = [&](double& delay_ms) { changed |= std::exchange(delay_ms, 0.0) != 0.0; };
    for (project::Driver& driver : project.drivers())
        clear(driver.fir_comp_delay_ms);
    clear(project.global_cor.fir_comp_delay_ms);
    changed |= !std::exchange(settings.enable_auto_causal_alignment, true);
    return project::filters_if(changed);
}

void manual_fir_delay_switched(const SettingTargets& targets) {
    targets.changed |= enforce_hidden_fir_delays(targets.settings, targets.project);
    if (!targets.settings.show_fir_manual_delay_compensation)
        report_filters_changed(targets);
}

} // namespace korvel::app
