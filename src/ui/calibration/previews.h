#pragma once

#include "app/parts.h"
#include "gui/plot/series.h"
#include "gui/ui.h"

namespace korvel::ui {

struct WindowHost;

/// The calibration of a library whose response is shown in a window.
struct CalibrationPreview {
    std::optional<std::string> name;
    gui::PlotCurveRef curve; ///< Made when it is first drawn.

    /// Shows this calibration, or none if it is the one that is shown.
    void toggle(const std::string& calibration) {
        name = name == calibration ? std::nullopt : std::optional(calibration);
        curve.reset();
    }
};

/// Show the window of the chosen calibration, for as long as its library holds it.
void show_mic_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                  CalibrationPreview& preview);
void show_soundcard_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                        CalibrationPreview& preview);

} // namespace korvel::ui
