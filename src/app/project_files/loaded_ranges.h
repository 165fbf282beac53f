#pragma once

#include "project/project.h"

#include <string>
#include <vector>

namespace korvel::app {

/// Holds the numbers of a project that came from outside to what one front end or the other can set them to, with the
/// function that edits each. Returns what was changed, one text for each value, for the user.
std::vector<std::string> hold_to_edit_ranges(project::Project& project);

} // namespace korvel::app
