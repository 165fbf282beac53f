#pragma once

#include "app/measurements/measurement_list.h"
#include "app/parts.h"
#include "gui/ui.h"
#include "project/calibration.h"
#include "project/change.h"

#include <string>

namespace korvel::ui {

/// What a calibration was made with: "Calibrator 94.0 dB SPL at 1000 Hz, recorded at -20.0 dBFS with ...".
std::string calibration_summary_text(const project::SplCalibration& spl);

/// What a driver's SPL calibration section reads and changes: the drivers and the curves that follow their
/// calibration, what the frame's commit is to recompute, the sound card that the panel reads through, the panels of the
/// drivers, and the outputs of their captures.
struct SplSection {
    app::MeasurementChange change;
    project::Change& changed; ///< What the section's edits changed in this frame.
    capture::AudioManager& audio;
    view::Toasts& toasts;
    app::IrSessions& ir_sessions;
    const app::WindowState& windows;
};

/// A driver's SPL calibration, and under it the panel that measures one or the button that opens that panel.
void spl_calibration_section(gui::Ui& ui, const SplSection& section, std::size_t driver_index);

} // namespace korvel::ui
