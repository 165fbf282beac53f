#pragma once

#include "project/project.h"
#include "project/settings/new_project_defaults.h"

namespace korvel::project {

/// An empty loudspeaker design with the user's preferred rate, lengths and graphs, its one driver in an enclosure.
Project new_loudspeaker_project(const NewProjectDefaults& defaults);

/// Gives a project the user's preferred rate, lengths and graphs.
void apply_new_project_defaults(Project& project, const NewProjectDefaults& defaults);

} // namespace korvel::project
