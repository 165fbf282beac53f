#pragma once

#include "app/measurements/measurement_list.h"
#include "gui/widgets/choices.h"

namespace korvel::ui {

/// The two orbits, for the choices of an axis and for the heads of their lists.
inline constexpr gui::Option<app::MeasurementAxis> measurement_axes[] = {
    {app::MeasurementAxis::Horizontal, {"Horizontal", "Horizontal"}},
    {app::MeasurementAxis::Vertical, {"Vertical", "Vertical"}}};

} // namespace korvel::ui
