#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The main window's left column: the target DSP's settings, the drivers or the measurement positions of a room, and
/// the global filters. It takes its width off the available space.
void show_side_panel(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
