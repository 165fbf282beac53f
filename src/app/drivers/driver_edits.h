#pragma once

#include "base/language.h"
#include "base/result.h"
#include "project/change.h"
#include "project/linking.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <cstddef>
#include <optional>
#include <string>

/// Edits of the drivers that have consequences beyond one field. Each returns what it changed, for its caller to
/// report.
namespace korvel::app {

/// A driver appended, and what appending it changed.
struct AddedDriver {
    std::size_t index;
    project::Change changed;
};

/// Appends a driver with the user's default length and calibrations. `can_add_driver` must hold.
[[nodiscard]] AddedDriver add_new_driver(project::Project& project, const project::Settings& settings);

/// Switches a driver on or off, from its card, the assistant, Solo or All: which drivers play is what the sums on and
/// off axis are made of.
[[nodiscard]] project::Change set_driver_enabled(project::Driver& driver, bool enabled);

/// Inverts a driver's polarity or puts it back, from its panel or the assistant: its filters and the sums change.
[[nodiscard]] project::Change set_polarity_inverted(project::Driver& driver, bool inverted);

/// Enables one driver and disables the others.
[[nodiscard]] project::Change solo_driver(project::Project& project, std::size_t index);

[[nodiscard]] project::Change enable_all_drivers(project::Project& project);

/// Sets a gain by hand, which ends the automatic levelling. Each front end keeps it within its range
/// ("driver_fields.h").
[[nodiscard]] project::Change set_driver_gain(project::Project& project, std::size_t index, double gain_db);

/// Sets a delay by hand, within its range, which ends the automatic alignment.
[[nodiscard]] project::Change set_driver_delay(project::Project& project, std::size_t index, double delay_ms);

/// Switches between one FIR length for all drivers and one for each.
[[nodiscard]] project::Change set_per_driver_taps(project::Project& project, bool per_driver);

/// What a tuner did: its report for the user, and what it changed.
struct Tuned {
    Phrase report;
    project::Change changed = project::Change::None;
};

/// A tuner of the whole project, such as `align_driver_delays` ("kept_tuning.h"), which works on up-to-date curves:
/// what it did, or why it could not work. "app/drivers/kept_tuning.h" keeps one running.
using Tuner = PhraseResult<Tuned> (*)(project::Project& project);

/// Whether there are two enabled drivers to align or to level.
bool can_auto_tune(const project::Project& project);

/// The names of the other drivers in a crossover's link, joined by commas; empty when it is in none.
std::string linked_filter_names(const project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::app
