#pragma once

#include "base/result.h"
#include "project/driver_tuning.h"
#include "project/project.h"

/// Finds the drivers' delays and gains from their computed on-axis responses, which must be up to date. Both answer
/// with the values that change and a text for the user; `project::apply_driver_tuning` writes them.
namespace korvel::engine {

/// The delays that make the drivers overlap in phase.
PhraseResult<project::DriverTuning> auto_align_drivers(const project::Project& project);

/// The gains that make the sum flattest.
PhraseResult<project::DriverTuning> auto_level_drivers(const project::Project& project);

} // namespace korvel::engine
