#pragma once

#include "app/parts.h"
#include "gui/ui.h"
#include "platform/documentation.h"

namespace korvel::ui {

struct WindowHost;

/// The About window, while it is open.
void show_about_window(gui::Ui& ui, const WindowHost& host, bool& open,
                       const platform::Documentation::Browser& open_on_desktop, view::Toasts& toasts);

} // namespace korvel::ui
