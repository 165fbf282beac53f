#pragma once

#include "gui/ui.h"
#include "project/calibration.h"

#include <string>

namespace korvel::app {
struct KorvelApp;
}

namespace korvel::ui {

/// What a calibration was made with: "Calibrator 94.0 dB SPL at 1000 Hz, recorded at -20.0 dBFS with ...".
std::string calibration_summary_text(const project::SplCalibration& spl);

/// A driver's SPL calibration, and under it the panel that measures one or the button that opens that panel.
void spl_calibration_section(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index);

} // namespace korvel::ui
