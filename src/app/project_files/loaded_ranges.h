#pragma once

#include "project/project.h"
#include "project/repair.h"

#include <vector>

namespace korvel::app {

/// Holds the numbers of a project that came from outside to what one front end or the other can set them to, with the
/// function that edits each. Adds what was changed to `repairs`, or updates the repair of a value that an earlier step
/// held: each value is told once.
void hold_to_edit_ranges(project::Project& project, std::vector<project::Repair>& repairs);

} // namespace korvel::app
