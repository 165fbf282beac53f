#pragma once

#include "app/exports/hfd_export.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Shows the window that exports to a FusionAmp configuration, while it is open.
void show_hfd_export_window(gui::Ui& ui, const WindowHost& host, const app::HfdExportContext& context);

} // namespace korvel::ui
