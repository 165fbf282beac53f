#pragma once

#include "app/measurements/ir_window.h"
#include "gui/ui.h"

/// The bodies of the cards of a driver's impulse-response window, from top to bottom. One that returns a flag tells
/// whether it edited how the measurements are processed; the window has them rebuilt once such edits have settled.
namespace korvel::ui {

/// The driver's name, whether it holds an impulse response, and how well the last capture knows when it arrived.
void name_field_rows(gui::Ui& ui, const app::IrWindow& window);

/// The direction of the next measurement, Import and Measure, and the capture under way.
void measurement_controls(gui::Ui& ui, const app::IrWindow& window);

/// The sweep; an edit goes to the driver too.
void measurement_settings(gui::Ui& ui, const app::IrWindow& window);

/// The measured angles of both orbits, with export, deletion and symmetry.
void measurements_section(gui::Ui& ui, const app::IrWindow& window);

/// What stands in for that list outside polar mode.
void polar_mode_row(gui::Ui& ui, const app::IrWindow& window);

/// Microphone, sound card and level.
bool measurement_calibration_section(gui::Ui& ui, const app::IrWindow& window);

/// The time window and the delay compensation.
bool ir_windowing_grid(gui::Ui& ui, const app::IrWindow& window);

/// Free text that is kept with the driver.
void measurement_notes_section(gui::Ui& ui, const app::IrWindow& window);

/// The length and the peak of the driver's first measurement.
void ir_info_rows(gui::Ui& ui, const project::Driver& driver);

} // namespace korvel::ui
