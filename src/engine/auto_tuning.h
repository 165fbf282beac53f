#pragma once

#include "base/result.h"
#include "project/project.h"

#include <string>

/// Sets the drivers' delays and gains from their computed on-axis responses, which must be up to date.
/// Both answer with a text for the user, and raise `need_update` when they changed something.
namespace korvel::engine {

/// Sets the delays so that the drivers overlap in phase.
Result<std::string> auto_align_drivers(project::Project& project);

/// Sets the gains so that the sum is flattest.
Result<std::string> auto_level_drivers(project::Project& project);

} // namespace korvel::engine
