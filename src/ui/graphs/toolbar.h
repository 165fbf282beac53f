#pragma once

#include "ui/graphs/graphs.h"

namespace korvel::ui {

/// The controls that choose what the plots show and how: on one row when they fit, else on two.
void graph_toolbar_rows(gui::Ui& ui, const GraphModel& model);

/// What the toolbar calls a display mode in this project.
const char* display_mode_name(const project::Project& project, project::DisplayMode mode);

} // namespace korvel::ui
