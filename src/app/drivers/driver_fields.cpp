#include "app/drivers/driver_fields.h"

#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_limits.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/field_table.h"
#include "app/filters/subject.h"

namespace korvel::app {
namespace {

/// The side panel's gain range and the assistant's are not the same: each keeps its own.
constexpr ValueRange assistant_gain_range_db{project::min_driver_gain_db, 30};

project::Change set_fir_offset_delay(project::Project& project, std::size_t index, double delay_ms) {
    project.speakers.at(index).fir_comp_delay_ms = delay_ms;
    return project::Change::Filters;
}

project::Change set_driver_final_window_beta(project::Project& project, std::size_t index, double beta) {
    return set_final_window_beta(project, FilterSubject{index}, beta);
}

constexpr DriverNumber rows[] = {
    {"gain_db", " dB", fixed_range<driver_gain_range_db>, fixed_range<assistant_gain_range_db>,
     [](const project::Driver& driver) { return driver.gain; }, set_driver_gain},
    {"delay_ms", " ms", driver_delay_range_ms, driver_delay_range_ms,
     [](const project::Driver& driver) { return driver.time_delay_ms; }, set_driver_delay},
    {"fir_offset_delay_ms", " ms", fixed_range<fir_offset_delay_range_ms>, fixed_range<fir_offset_delay_range_ms>,
     [](const project::Driver& driver) { return driver.fir_comp_delay_ms; }, set_fir_offset_delay},
    {"final_window_beta", "", fixed_range<final_window_beta_range>, fixed_range<final_window_beta_range>,
     [](const project::Driver& driver) { return driver.final_window_beta; }, set_driver_final_window_beta},
};

} // namespace

std::span<const DriverNumber> driver_numbers() {
    return rows;
}

const DriverNumber& driver_number(std::string_view key) {
    return field_row(driver_numbers(), key);
}

} // namespace korvel::app
