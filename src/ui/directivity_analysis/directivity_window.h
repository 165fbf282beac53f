#pragma once

#include "gui/ui.h"

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

struct WindowHost;

/// The directivity analysis window of a loudspeaker, while its flag is set: the sonograms of both orbits, or the
/// responses at every measured angle over each other. Its sonograms are computed in the background.
void show_directivity_window(gui::Ui& ui, const WindowHost& host, app::KorvelApp& app);

} // namespace korvel::ui
