#pragma once

#include "app/project_files/opening.h"

namespace korvel::app {

/// Repairs a project made in a test and makes it the open one, untitled, as opening a file of this version does: what
/// the repair changed or left out is a warning.
void apply_project_data(const ProjectReplacement& replacing, project::Project project);

} // namespace korvel::app
