#pragma once

#include "project/driver.h"

#include <cstddef>

/// Repeats one driver's filters, delays, windows and calibrations on others.
namespace korvel::app {

struct KorvelApp;

/// Gives the target the source's parameters. It keeps its identity and name, and all that belongs to its measurements
/// and its cones.
void paste_driver_parameters(project::Driver& target, const project::Driver& source);

/// Keeps a driver's parameters as they are now, in `copied_driver`.
void copy_driver(KorvelApp& app, std::size_t index);

/// Pastes `copied_driver`, if there is one, within the limits of the open project: it may come from another.
void paste_driver(KorvelApp& app, std::size_t index);

} // namespace korvel::app
