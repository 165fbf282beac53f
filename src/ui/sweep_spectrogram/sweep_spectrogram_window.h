#pragma once

#include "app/parts.h"
#include "app/sweep_spectrogram.h"
#include "base/job.h"
#include "gui/ui.h"

#include <cstdint>
#include <string>

namespace korvel::ui {

struct WindowHost;

/// What the sweep spectrogram window reads and changes besides the application's windows: its own state, and the
/// drivers and direction whose sweep it shows.
struct SweepSpectrogramWindowContext {
    app::SweepSpectrogramWindow& window;
    const project::Project& project;
    const project::Settings& settings; ///< The graphs' display angle.
    app::FrameRequests& frames;
    const WakeUp& wake_up; ///< Called when a map is computed.
};

/// "Sweep Spectrogram", followed by the angles when either is not 0.
std::string sweep_spectrogram_title(std::int32_t horizontal_deg, std::int32_t vertical_deg);

/// The window of a driver's recorded sweep, rebuilt from its measurement, while its flag is set. The map is computed
/// in the background; the last one stays on show until the next is ready.
void show_sweep_spectrogram_window(gui::Ui& ui, const WindowHost& host, const SweepSpectrogramWindowContext& context);

} // namespace korvel::ui
