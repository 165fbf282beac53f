#pragma once

#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Shows those of the FIR, convolver, IIR and total-impulse dialogs that are open.
void show_export_dialogs(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
