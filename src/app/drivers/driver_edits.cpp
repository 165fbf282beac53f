#include "app/drivers/driver_edits.h"

#include "app/drivers/driver_limits.h"
#include "base/format.h"
#include "project/calibration_merge.h"

#include <algorithm>
#include <utility>

namespace korvel::app {

AddedDriver add_new_driver(project::Project& project, const project::Settings& settings) {
    const std::size_t index = project.speakers.size();
    project::Driver driver = project::new_driver(project.is_room_calibration() ? 0 : index);
    driver.n_taps = settings.default_n_taps;
    project::apply_mic_calibration(driver, settings.default_mic_calibration, settings.mic_calibrations);
    project::apply_soundcard_calibration(driver, settings.default_soundcard_calibration,
                                         settings.soundcard_calibrations);
    project.speakers.push_back(std::move(driver));
    project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
    project::ensure_unique_driver_uids(project);
    // It has no measurement yet, so no off-axis curve changes.
    return {index, project::Change::Filters};
}

project::Change set_driver_enabled(project::Driver& driver, bool enabled) {
    return std::exchange(driver.enabled, enabled) != enabled ? project::Change::Drivers : project::Change::None;
}

project::Change set_polarity_inverted(project::Driver& driver, bool inverted) {
    return project::filters_if(std::exchange(driver.has_inverted_polarity, inverted) != inverted);
}

project::Change solo_driver(project::Project& project, std::size_t index) {
    project::Change changed = project::Change::None;
    for (std::size_t other = 0; other < project.speakers.size(); ++other)
        changed |= set_driver_enabled(project.speakers[other], other == index);
    return changed;
}

project::Change enable_all_drivers(project::Project& project) {
    project::Change changed = project::Change::None;
    for (project::Driver& driver : project.drivers())
        changed |= set_driver_enabled(driver, true);
    return changed;
}

project::Change set_driver_gain(project::Project& project, std::size_t index, double gain_db) {
    project.speakers.at(index).gain = gain_db;
    project.auto_level = false;
    return project::Change::Filters;
}

project::Change set_driver_delay(project::Project& project, std::size_t index, double delay_ms) {
    project.speakers.at(index).time_delay_ms = driver_delay_range_ms(project).clamp(delay_ms);
    project.auto_align_delays = false;
    return project::Change::Filters;
}

project::Change set_per_driver_taps(project::Project& project, bool per_driver) {
    project.use_indiv_taps = per_driver;
    if (per_driver && project.amplifier() && has_driver_fir(project)) {
        for (project::Driver& driver : project.speakers) {
            driver.n_taps = project::fusionamp_output_taps;
            driver.pad_taps = 0;
        }
    }
    return project::Change::Filters;
}

bool can_auto_tune(const project::Project& project) {
    return !project.is_room_calibration() && std::ranges::count(project.drivers(), true, &project::Driver::enabled) > 1;
}

std::string linked_filter_names(const project::Project& project, project::CrossoverSlot slot) {
    std::vector<std::string> names;
    for (const project::CrossoverSlot other : project::linked_crossover_filters(project, slot))
        names.push_back(project::driver_display_name(project, other.driver));
    return join(names, ", ");
}

} // namespace korvel::app
