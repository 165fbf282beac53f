#pragma once

#include "gui/image.h"
#include "gui/ui.h"

namespace korvel::ui {

/// The program's icon, a square of this many pixels.
gui::Texture application_icon(int pixels);

/// The icon as a widget, `size` points wide and high.
gui::Response logo_mark(gui::Ui& ui, float size);

/// The icon and the program's name, in the colours of the theme.
gui::Response side_panel_logo(gui::Ui& ui, float height = 28);

} // namespace korvel::ui
