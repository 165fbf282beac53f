#pragma once

#include "app/measurements/ir_window.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// Shows the questions that wait in a driver's window: a text file's rate, a batch's axis, an export's options, the
/// start of a sweep, and whether to keep a weak response.
void show_measurement_dialogs(gui::Ui& ui, const WindowHost& host, const app::IrWindow& window);

/// A list of the usual rates of measurements, showing `rate_hz` even if it is none of them.
gui::Response import_rate_choice(gui::Ui& ui, gui::Id id, double& rate_hz);

} // namespace korvel::ui
