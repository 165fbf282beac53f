#pragma once

#include "gui/ui.h"
#include "ui/geometry/polar_scene.h"

namespace korvel::ui {

/// The enclosure on the turntable in both planes, side by side and `height` points high, with a legend below: its
/// section with the baffle's edges, its radiators, the axis, the reference point, the microphone and the directions
/// measured. Microphones too far away to be drawn to scale stand on a circle around the drawing.
void polar_drawing(gui::Ui& ui, const PolarScene& scene, float height);

} // namespace korvel::ui
