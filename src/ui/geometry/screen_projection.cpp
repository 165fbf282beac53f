#include "ui/geometry/screen_projection.h"

#include <algorithm>
#include <cmath>

namespace korvel::ui {

std::vector<gui::Vec2> project_points_to_screen(const ScreenView& view, std::span<const mesh::Vec3> points) {
    constexpr double nearest_depth = 0.001;
    std::vector<gui::Vec2> screen;
    screen.reserve(points.size());
    for (const mesh::Vec3& point : points) {
        const mesh::Vec3 d = point - view.eye;
        const double depth = view.distance - dot(view.forward, d);
        // A NaN depth is taken as the nearest one too.
        const double scale = view.distance / (depth > nearest_depth ? depth : nearest_depth);
        const auto x = float(scale * dot(view.right, d));
        const auto y = float(scale * dot(view.up, d));
        screen.push_back({view.centre.x + view.zoom * x, view.centre.y - view.zoom * y});
    }
    return screen;
}

} // namespace korvel::ui
