#pragma once

#include "project/project.h"
#include "project/settings/new_project_defaults.h"

namespace korvel::project {

/// An empty project of any mode. One for an amplifier has its rate, its tap counts and a driver for each output.
Project new_project(const ProjectMode& mode, const NewProjectDefaults& defaults);

/// Gives a project the user's preferred rate, lengths and graphs.
void apply_new_project_defaults(Project& project, const NewProjectDefaults& defaults);

} // namespace korvel::project
