#pragma once

#include "gui/ui.h"
#include "ui/graphs/graphs.h"

namespace korvel::ui {

/// The switches of the plots, in the user's order, and of the curves that are drawn over them.
void graphs_dropdown(gui::Ui& ui, const GraphModel& model);

} // namespace korvel::ui
