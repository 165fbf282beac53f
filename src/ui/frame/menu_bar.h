#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct AssistantStatus;
} // namespace korvel::app

namespace korvel::ui {

struct MenuTargets;

/// The top of the main window: the menus, the name of the project and the status message.
void show_top_panel(gui::Ui& ui, const MenuTargets& menus, const app::AssistantStatus& assistant);

} // namespace korvel::ui
