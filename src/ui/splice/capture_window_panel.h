#pragma once

#include "app/splice/splice_windows.h"
#include "gui/ui.h"
#include "project/splice.h"

/// The time window of one element's near-field capture: its fields beside the capture, windowed, in time and in
/// frequency.
namespace korvel::ui {

/// Draws the panel of the element that the state names; true when the user changed its window.
bool show_capture_window_plots(app::SpliceWindowState& state, gui::Ui& ui, project::NearFieldElement& element,
                               Instant now);

} // namespace korvel::ui
