#pragma once

#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// The About window, while it is open.
void show_about_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
