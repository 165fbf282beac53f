#pragma once

#include "gui/ui.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

namespace korvel::ui {

/// The switches of the plots, in the user's order, and of the curves that are drawn over them.
void graphs_dropdown(gui::Ui& ui, project::Project& project, std::span<const project::GraphType> graph_order);

} // namespace korvel::ui
