#pragma once

#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Shows the Hypex DSP Manager while it is open and its link exists.
void show_dsp3_manager_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
