#pragma once

#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <optional>

/// Repeats one driver's filters, delays, windows and calibrations on others.
namespace korvel::app {

/// Gives the target the source's parameters. It keeps its identity and name, and all that belongs to its measurements
/// and its cones.
[[nodiscard]] project::Change paste_driver_parameters(project::Driver& target, const project::Driver& source);

/// Keeps a driver's parameters as they are now, without its measurements, in `clipboard`.
void copy_driver(const project::Project& project, std::size_t index, std::optional<project::Driver>& clipboard);

/// Pastes a copied driver within the limits of this project (it may come from another), and has the measurements
/// rebuilt with its settings.
[[nodiscard]] project::Change paste_driver(project::Project& project, std::size_t index, const project::Driver& copied);

} // namespace korvel::app
