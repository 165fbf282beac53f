#pragma once

#include "capture/capture_engine.h"
#include "gui/ui.h"

/// What is shown while something is being measured.
namespace korvel::ui {

/// "-12.3 dBFS", or dashes for silence.
std::string input_level_text(double level_db);

/// Red when it clips, amber from -6 dBFS, green from -40 dBFS, else grey.
gui::StatusKind input_level_kind(double level_db, bool clipping);

/// A spinner and a text on one row: "Reading...".
void waiting_line(gui::Ui& ui, std::string_view text);

/// One row that tells how far a measurement is, with the input level during the sweep; nothing while none runs.
void sweep_status_line(gui::Ui& ui, const capture::CaptureEngine& engine);

/// The red "Stop Capture" button.
gui::Response stop_capture_button(gui::Ui& ui);

} // namespace korvel::ui
