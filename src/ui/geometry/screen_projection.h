#pragma once

#include "gui/geometry.h"
#include "mesh/vec3.h"

#include <span>
#include <vector>

namespace korvel::ui {

/// A camera on a drawing of the enclosure: its axes, the point it looks at, how far away it stands, and where that
/// point falls on the screen, at what zoom.
struct ScreenView {
    mesh::Vec3 right;   ///< Toward the right of the screen.
    mesh::Vec3 up;      ///< Toward its top.
    mesh::Vec3 forward; ///< Out of the screen, toward the eye.
    mesh::Vec3 eye;     ///< The point at the centre of the screen.
    double distance = 1.0;
    gui::Vec2 centre;
    float zoom = 1.0F; ///< Points for each unit of length at the eye's point.
};

/// The points in perspective on the screen, in the same order. A point at or behind the viewer is pushed far out,
/// but stays finite.
std::vector<gui::Vec2> project_points_to_screen(const ScreenView& view, std::span<const mesh::Vec3> points);

} // namespace korvel::ui
