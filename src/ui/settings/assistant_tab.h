#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// The AI Assistant tab: how to connect an assistant, whether one is connected, and what it may do.
void assistant_settings_tab(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
