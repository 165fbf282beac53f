#pragma once

#include "engine/analysis/waterfall_grid.h"
#include "gui/color.h"
#include "gui/image.h"
#include "project/view_settings.h"

#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace korvel::ui {

/// How the user looks at a waterfall.
struct WaterfallCamera {
    float yaw = -1.1519170F;  ///< About the vertical axis: -66°.
    float pitch = 0.4363323F; ///< Elevation: 25°.
    float zoom = 1.0F;
    gui::Vec2 pan{};

    bool operator==(const WaterfallCamera&) const = default;
};

/// A point of the scene: time and frequency across the floor (-0.5 … 0.5) and height (0 … 0.42).
struct ScenePoint {
    double t = 0;
    double f = 0;
    double h = 0;
};

/// The camera's view of the scene fitted into an area, in points of the window.
class WaterfallProjection {
public:
    WaterfallProjection(const WaterfallCamera& camera, const gui::Rect& area);

    gui::Vec2 to_screen(const ScenePoint& point) const;
    /// `to_screen` of a point whose time and frequency are already turned about the vertical axis: `across` is
    /// t cos(yaw) - f sin(yaw) and `along` is t sin(yaw) + f cos(yaw), each product worked out as `to_screen` does.
    gui::Vec2 to_screen_turned(double across, double along, double h) const;
    /// `to_screen_turned` of each point of a run.
    void to_screen_turned(std::span<const double> across, std::span<const double> along, std::span<const double> h,
                          std::span<gui::Vec2> screen) const;
    /// The view depth of a point; larger is farther.
    double depth(const ScenePoint& point) const;
    /// The point on the view ray under `screen` at view depth `depth`.
    ScenePoint at_depth(gui::Vec2 screen, double depth) const;
    double scale() const { return scale_; }
    double sin_yaw() const { return sin_yaw_; }
    double cos_yaw() const { return cos_yaw_; }
    double sin_pitch() const { return sin_pitch_; }
    double cos_pitch() const { return cos_pitch_; }

private:
    /// Before fitting: x sideways and y downward.
    std::pair<double, double> projected(const ScenePoint& point) const;
    std::pair<double, double> projected_turned(double across, double along, double h) const;
    gui::Vec2 fitted(std::pair<double, double> projected) const;

    double sin_yaw_, cos_yaw_, sin_pitch_, cos_pitch_;
    double scale_ = 1;
    gui::Vec2 centre_;
    std::pair<double, double> box_centre_;
};

/// What one drawing of the surface and slices needs beyond the grid.
struct WaterfallLook {
    project::WfDisplay display = project::WfDisplay::SurfaceSlices;
    std::size_t slices = 100;
    gui::Color slice_colour;   ///< White in a dark theme, black in a light one.
    gui::Color curtain_colour; ///< The area's background.
};

/// The surface and slices, back to front: meshes, and lines through points.
struct WaterfallScene {
    struct Polyline {
        std::vector<gui::Vec2> points;
    };
    std::vector<std::variant<gui::MeshPart, Polyline>> layers;
};

/// The number of slices drawn: the requested count within 2 … 400, and at most one per 1.4 points of time axis.
std::size_t waterfall_slice_count(std::size_t requested, const WaterfallProjection& projection);

/// Moves a title away from its axis, along `outward` on the screen, until it covers none of the axis's tick labels:
/// on a small plot, or one seen along the axis, its place in the scene falls among them.
gui::Rect clear_of_ticks(gui::Rect title, gui::Vec2 outward, std::span<const gui::Rect> ticks);

WaterfallScene build_waterfall_scene(const engine::WaterfallGrid& grid, const WaterfallProjection& projection,
                                     const WaterfallLook& look);

} // namespace korvel::ui
