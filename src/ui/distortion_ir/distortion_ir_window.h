#pragma once

#include "app/distortion_ir.h"
#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// What the distortion IR window reads and changes besides the application's windows: its own state, the drivers
/// whose harmonic window it edits and whose harmonics it has analysed, and the direction that it shows.
struct DistortionIrWindowContext {
    app::DistortionIrWindow& window;
    project::Project& project;
    const project::Settings& settings;
    app::FrameRequests& frames; ///< With the clock of the highlight.
};

/// The harmonic impulse responses of one measurement of a driver, and the driver's harmonic window, while the window's
/// flag is set (never in a room calibration). The displayed measurement is analysed again on this thread when its
/// analysis was gated otherwise; the other drivers follow through the recompute.
void show_distortion_ir_window(gui::Ui& ui, const WindowHost& host, const DistortionIrWindowContext& context);

} // namespace korvel::ui
