#pragma once

#include "gui/ui.h"
#include "project/linking.h"
#include "project/project.h"

namespace korvel::ui {

/// Edits one FIR crossover, its link and its driver's final window; true when the project changed.
bool crossover_panel(gui::Ui& ui, project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::ui
