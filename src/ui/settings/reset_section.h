#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The warning and the button that put every setting back to its default and close the application.
void show_reset_settings_section(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
