#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

struct WindowHost;

/// The harmonic impulse responses of one measurement of a driver, and the driver's harmonic window, while the window's
/// flag is set (never in a room calibration). The displayed measurement is analysed again on this thread when its
/// analysis was gated otherwise; the other drivers follow through the recompute.
void show_distortion_ir_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
