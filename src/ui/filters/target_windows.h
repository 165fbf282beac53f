#pragma once

#include "app/graph_view.h"
#include "app/parts.h"
#include "gui/ui.h"
#include "ui/filters/filter_windows.h"

namespace korvel::ui {

struct WindowHost;

/// Shows every open target window, and closes those whose filter has been switched off.
void show_target_curve_windows(gui::Ui& ui, const WindowHost& host, const FilterWindowsContext& context);

/// Opens a target's window, or brings it to the front when it is open already.
void open_target_window(gui::Ui& ui, const project::Project& project, app::WindowState& windows,
                        app::TargetCurveWindowKind target);

} // namespace korvel::ui
