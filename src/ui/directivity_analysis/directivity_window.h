#pragma once

#include "app/analysis_windows.h"
#include "app/state/graph_state.h"
#include "gui/ui.h"

#include <optional>

namespace korvel::ui {

struct WindowHost;

/// What the directivity window reads and changes besides the application's windows: its own state, the settings of
/// its sonograms, the range that the synchronised graphs share, and what its background work reads.
struct DirectivityWindowContext {
    app::DirectivityWindow& window;
    project::DirectivitySonogramSettings& sonogram;
    std::optional<app::AxisRange>& shared_x_bounds; ///< Of the drivers' frequency plots, while synchronised.
    const project::Project& project;
    const project::Settings& settings;
    app::FrameRequests& frames;
};

/// The directivity analysis window of a loudspeaker, while its flag is set: the sonograms of both orbits, or the
/// responses at every measured angle over each other. Its sonograms are computed in the background.
void show_directivity_window(gui::Ui& ui, const WindowHost& host, const DirectivityWindowContext& context);

} // namespace korvel::ui
