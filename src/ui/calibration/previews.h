#pragma once

#include "app/parts.h"
#include "gui/plot/series.h"
#include "gui/ui.h"
#include "ui/graphs/model/graph_line.h"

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

/// The line of a microphone's calibration in its window.
GraphLine frequency_response_line(gui::PlotCurveRef points);
/// The line of a sound card's measured calibration in its window.
GraphLine measured_response_line(gui::PlotCurveRef points);

/// Show the window of the chosen calibration, for as long as its library holds it.
void show_mic_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                  CalibrationPreview& preview);
void show_soundcard_calibration_preview(gui::Ui& ui, const WindowHost& host, const project::Settings& settings,
                                        CalibrationPreview& preview);

} // namespace korvel::ui
