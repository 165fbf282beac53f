#pragma once

#include "gui/ui.h"

#include <cstdint>
#include <string>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

struct WindowHost;

/// "Sweep Spectrogram", followed by the angles when either is not 0.
std::string sweep_spectrogram_title(std::int32_t horizontal_deg, std::int32_t vertical_deg);

/// The window of a driver's recorded sweep, rebuilt from its measurement, while its flag is set. The map is computed
/// in the background; the last one stays on show until the next is ready.
void show_sweep_spectrogram_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
