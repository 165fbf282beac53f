#pragma once

#include "app/filters/value_range.h"
#include "project/limits.h"
#include "project/project.h"

/// What the mode of a project allows of its drivers. An amplifier fixes their number, besides the sample rate and the
/// Q convention.
namespace korvel::app {

inline constexpr ValueRange driver_gain_range_db{-project::max_driver_gain_db, project::max_driver_gain_db};
inline constexpr ValueRange fir_offset_delay_range_ms{-1000.0, 1000.0};

/// The delays that a driver may be given.
ValueRange driver_delay_range_ms(const project::Project& project);

/// Whether the list has room for another driver, or measurement position.
bool can_add_driver(const project::Project& project);

/// Whether one may be taken out of the list.
bool can_remove_driver(const project::Project& project);

/// Whether each driver has a FIR of its own: not in a room, nor behind an amplifier's input FIR.
bool has_driver_fir(const project::Project& project);

/// Whether there is a global FIR: an amplifier that runs its FIR at the outputs has none.
bool has_global_fir(const project::Project& project);

/// Whether there are global IIR filters: an amplifier has none.
bool has_global_iir(const project::Project& project);

/// Brings a driver's delay, FIR switches and FIR length to what the project's amplifier runs, if it is made for one.
void fit_driver_to_amplifier(const project::Project& project, project::Driver& driver);

} // namespace korvel::app
