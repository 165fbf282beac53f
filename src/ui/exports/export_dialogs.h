#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// Shows those of the FIR, convolver, IIR and total-impulse dialogs that are open.
void show_export_dialogs(gui::Ui& ui, app::KorvelApp& app);

} // namespace korvel::ui
