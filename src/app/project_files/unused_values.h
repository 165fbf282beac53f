#pragma once

#include "project/project.h"

#include <string>
#include <vector>

/// The numbers that a project keeps for the files that hold them, though no window or tool sets them and nothing in
/// the program reads them: a target's smoothing width and the Auto EQ's own thresholds.
namespace korvel::app {

/// One sentence for each such number that holds other than what a new project holds, naming whose it is and what the
/// file gives; none for a project whose files the program wrote.
std::vector<std::string> unused_value_notes(const project::Project& project);

} // namespace korvel::app
