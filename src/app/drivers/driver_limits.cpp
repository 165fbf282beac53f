#include "app/drivers/driver_limits.h"

#include "app/filters/tap_limits.h"

namespace korvel::app {
namespace {

bool runs_fir_at(const project::Project& project, project::FirPosition position) {
    return project.amplifier() && project.amplifier()->fir_position == position;
}

} // namespace

ValueRange driver_delay_range_ms(const project::Project& project) {
    return {0.0, project.amplifier() ? project::fusionamp_max_delay_ms : project::max_driver_delay_ms};
}

bool can_add_driver(const project::Project& project) {
    return !project.amplifier() && project.drivers().size() < project::max_drivers;
}

bool can_remove_driver(const project::Project& project) {
    return !project.amplifier() && project.drivers().size() > 1;
}

bool has_driver_fir(const project::Project& project) {
    return !project.is_room_calibration() && !runs_fir_at(project, project::FirPosition::Input);
}

bool has_global_fir(const project::Project& project) {
    return !runs_fir_at(project, project::FirPosition::Output);
}

bool has_global_iir(const project::Project& project) {
    return !project.amplifier();
}

void fit_driver_to_amplifier(const project::Project& project, project::Driver& driver) {
    if (!project.amplifier())
        return;
    driver.time_delay_ms = driver_delay_range_ms(project).clamp(driver.time_delay_ms);
    if (!has_driver_fir(project)) {
        driver.has_lp_filter = driver.has_hp_filter = driver.has_corr_filter = false;
    } else if (project.use_indiv_taps) {
        const FirLength length = driver_tap_limits(project).with_taps({}, driver.n_taps);
        driver.n_taps = length.taps;
        driver.pad_taps = length.padding;
    }
}

} // namespace korvel::app
