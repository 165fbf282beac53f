#pragma once

#include "app/filter_windows.h"
#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Shows every open crossover, correction, IIR and target-curve window.
void show_filter_windows(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

/// Opens a filter's window, or brings it to the front when it is open already.
void open_filter_window(gui::Ui& ui, app::KorvelApp& app, app::FilterWindow window);

} // namespace korvel::ui
