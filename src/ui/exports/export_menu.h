#pragma once

#include "app/exports/file_exports.h"
#include "gui/ui.h"

namespace korvel::ui {

/// The entries of File > Export that suit the project's mode.
void export_menu(gui::Ui& ui, const app::FileExports& exporting);

} // namespace korvel::ui
