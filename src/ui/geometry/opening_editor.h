#pragma once

#include "app/filters/value_range.h"
#include "gui/gui.h"
#include "project/geometry.h"

namespace korvel::ui {

/// A length in millimetres, dragged in steps of 1.
gui::Response millimetre_field(gui::Ui& ui, double& value_mm, app::ValueRange range);

/// The area of a rectangular opening, which follows its sides: "{:.0} cm²".
void rectangle_area_label(gui::Ui& ui, double area_cm2);

/// The outline of a vent, round or a rectangle with its width and height; while it is a rectangle its area is width
/// × height. Any other kind is round: tells whether it was not.
bool opening_editor(gui::Form& form, project::NearFieldElementKind kind, project::Opening& opening, double& sd_cm2);

/// The opening, then the radiating area, read only while a rectangle gives it.
bool radiator_area_rows(gui::Form& form, project::NearFieldElementKind kind, project::Opening& opening, double& sd_cm2);

} // namespace korvel::ui
