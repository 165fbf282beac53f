#include "ui/splice/geometry_preview.h"

#include "base/format.h"
#include "base/language.h"
#include "base/overloaded.h"
#include "gui/gui.h"

#include <cmath>
#include <numbers>

namespace korvel::ui {
namespace {

using acoustics::Vec3;

// The view is turned 35° about the vertical axis and looks 20° down.
constexpr double sin_turn = 0.573576436351046;
constexpr double cos_turn = 0.8191520442889918;
constexpr double sin_tilt = 0.3420201433256687;
constexpr double cos_tilt = 0.9396926207859084;

constexpr gui::Color microphone_colour = gui::Color::rgb(100, 160, 220);
constexpr float fit_margin = 24;

double degrees_to_radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

/// How long the microphone's line is drawn, whatever its real distance.
double microphone_line_mm(const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [](const project::Parallelepiped& box) { return 0.6 * box.depth_mm; },
                          [](const project::Sphere& sphere) { return 0.8 * sphere.radius_mm; },
                          [](const project::HexahedronParams&) { return 100.0; },
                      },
                      shape);
}

struct Bounds {
    gui::Vec2 min{INFINITY, INFINITY};
    gui::Vec2 max{-INFINITY, -INFINITY};

    void add(gui::Vec2 point) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return;
        min = {std::min(min.x, point.x), std::min(min.y, point.y)};
        max = {std::max(max.x, point.x), std::max(max.y, point.y)};
    }
};

} // namespace

gui::Color element_kind_marker_colour(project::NearFieldElementKind kind) {
    switch (kind) {
    case project::NearFieldElementKind::Driver: return gui::Color::rgb(220, 80, 80);
    case project::NearFieldElementKind::Vent: return gui::Color::rgb(80, 160, 220);
    case project::NearFieldElementKind::PassiveRadiator: return gui::Color::rgb(80, 200, 120);
    }
    return gui::Color::rgb(220, 80, 80);
}

std::vector<GeometryPreviewMarker> element_preview_markers(std::span<const project::NearFieldElement> elements,
                                                           const project::EnclosureGeometry& shape) {
    std::vector<GeometryPreviewMarker> markers;
    for (const project::NearFieldElement& element : elements)
        if (element.position)
            if (const auto point = acoustics::element_point_on_enclosure(*element.position, shape))
                markers.push_back(
                    {*point, element_kind_marker_colour(element.kind), project::shown_element_label(element)});
    return markers;
}

Vec3 on_axis_reference_point(const project::EnclosureGeometry& shape, double u_mm, double v_mm) {
    return std::visit(
        Overloaded{
            [&](const project::Parallelepiped& box) {
                const double tilt = degrees_to_radians(box.baffle_tilt_deg.value_or(0.0));
                const double lean = box.rhomboid_angle_deg
                                        ? std::tan(degrees_to_radians(*box.rhomboid_angle_deg)) * box.depth_mm / 2.0
                                        : 0.0;
                return Vec3{u_mm + lean, v_mm * std::cos(tilt), box.depth_mm / 2.0 - v_mm * std::sin(tilt)};
            },
            [](const project::Sphere& sphere) {
                return Vec3{0.0, 0.0, sphere.radius_mm};
            },
            [](const project::HexahedronParams&) { return Vec3{}; },
        },
        shape);
}

gui::Vec2 preview_projection(const Vec3& p) {
    const double x = p.x * cos_turn + p.z * sin_turn;
    const double y = -(p.y * cos_tilt - (p.z * cos_turn - p.x * sin_turn) * sin_tilt);
    return {static_cast<float>(x), static_cast<float>(y)};
}

void draw_geometry_preview(gui::Ui& ui, const project::EnclosureGeometry& shape,
                           std::span<const GeometryPreviewMarker> markers, double mic_distance_mm, double aim_u_mm,
                           double aim_v_mm, float height_pt) {
    const gui::Rect area =
        ui.allocate({ui.available_width(), height_pt}, gui::Sense::Hover, "nf_geometry_preview").rect;
    const gui::Painter painter = ui.painter();
    if (!painter.visible(area))
        return;
    const gui::ThemePalette& theme = ui.themed_text_style();
    painter.fill(area, theme.extreme_fill, 4);

    const std::vector<acoustics::Segment> wireframe = acoustics::enclosure_wireframe(shape);
    const Vec3 reference = on_axis_reference_point(shape, aim_u_mm, aim_v_mm);
    const Vec3 microphone = reference + Vec3{0.0, 0.0, microphone_line_mm(shape)};

    Bounds bounds;
    for (const auto& [from, to] : wireframe) {
        bounds.add(preview_projection(from));
        bounds.add(preview_projection(to));
    }
    bounds.add(preview_projection(reference));
    bounds.add(preview_projection(microphone));
    for (const GeometryPreviewMarker& marker : markers)
        bounds.add(preview_projection(marker.point_mm));

    const gui::Vec2 size = bounds.max - bounds.min;
    const float scale = std::max(std::min((area.width() - 2 * fit_margin) / std::max(size.x, 1.0f),
                                          (area.height() - 2 * fit_margin) / std::max(size.y, 1.0f)),
                                 0.001f);
    const gui::Vec2 centre = (bounds.min + bounds.max) * 0.5f;
    const auto screen = [&](const Vec3& point) { return area.center() + (preview_projection(point) - centre) * scale; };

    for (const auto& [from, to] : wireframe)
        painter.line(screen(from), screen(to), {1, theme.text_muted});

    const gui::Vec2 mic = screen(microphone);
    painter.line(screen(reference), mic, {1.5f, microphone_colour});
    painter.circle(mic, 3, microphone_colour);
    const gui::Rect mic_label =
        painter.text(mic + gui::Vec2{6, 0}, gui::anchor::left,
                     trf("on-axis mic ({:.0} mm)", "micro dans l'axe ({:.0} mm)", mic_distance_mm),
                     {.size = 11, .color = microphone_colour});

    const gui::TextStyle label_style{.size = 11, .color = theme.text};
    std::vector<gui::Rect> wanted;
    for (const GeometryPreviewMarker& marker : markers) {
        const gui::Vec2 at = screen(marker.point_mm);
        painter.circle(at, 5, marker.colour);
        wanted.push_back(
            gui::Rect::anchored(at + gui::Vec2{6, -6}, gui::anchor::left, ui.text_size(marker.label, label_style)));
    }
    const std::vector<gui::Rect> placed = stacked_labels(wanted, {&mic_label, 1});
    for (std::size_t i = 0; i < markers.size(); ++i)
        painter.text(placed[i].min, gui::anchor::top_left, markers[i].label, label_style);
}

std::vector<gui::Rect> stacked_labels(std::span<const gui::Rect> wanted, std::span<const gui::Rect> taken) {
    constexpr float gap = 1;
    std::vector<gui::Rect> placed(taken.begin(), taken.end());
    for (gui::Rect label : wanted) {
        // Each move goes below a label already placed, so the search ends after at most one move per label.
        for (auto clash = placed.begin(); clash != placed.end();) {
            if (clash->intersects(label)) {
                label = label.translated({0, clash->bottom() + gap - label.top()});
                clash = placed.begin();
            } else {
                ++clash;
            }
        }
        placed.push_back(label);
    }
    return {placed.begin() + static_cast<std::ptrdiff_t>(taken.size()), placed.end()};
}

} // namespace korvel::ui
