#pragma once

#include "gui/ui.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

namespace korvel::ui {

/// A button that names the displayed direction and opens a polar view of the measured ones, to pick another.
void angle_picker_row(gui::Ui& ui, project::Project& project, project::DisplayAngle& angle);

} // namespace korvel::ui
