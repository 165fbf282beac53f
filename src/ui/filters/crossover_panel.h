#pragma once

#include "gui/ui.h"
#include "project/change.h"
#include "project/linking.h"
#include "project/project.h"

namespace korvel::ui {

/// Edits one FIR crossover, its link and its driver's final window; returns what it changed.
project::Change crossover_panel(gui::Ui& ui, project::Project& project, project::CrossoverSlot slot);

} // namespace korvel::ui
