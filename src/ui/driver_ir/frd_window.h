#pragma once

#include "app/measurements/ir_window.h"
#include "ui/driver_ir/frd_plots.h"

namespace korvel::ui {

struct WindowHost;

/// Shows a driver's FRD converter and its quality report for as long as a conversion waits.
void frd_to_ir_converter_window(gui::Ui& ui, const WindowHost& host, const app::IrWindow& window, FrdPlots& plots);

} // namespace korvel::ui
