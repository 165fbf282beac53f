#include "ui/geometry/polar_drawing.h"

#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/geometry/screen_projection.h"

#include <algorithm>

namespace korvel::ui {
namespace {

using gui::Color;
using gui::Vec2;
using project::NearFieldElementKind;

constexpr float title_height = 22;
constexpr float caption_height = 16;  ///< Under the drawing, apart from the angles' labels.
constexpr float label_room = 22;      ///< Between the circle of the microphones and the edge, for the angles.
constexpr float body_fraction = 0.7F; ///< Of the circle's radius, for the enclosure and the table.
constexpr float dot_radius = 2.75F;
constexpr float hover_distance = 7;
/// Far enough for the view to be flat: the drawing is a plan, not a picture in perspective.
constexpr double plan_distance_mm = 1e7;

Text plane_title(const PlaneScene& scene) {
    if (scene.plane == acoustics::Plane::Horizontal)
        return {"Horizontal plane, seen from above", "Plan horizontal, vu de dessus"};
    if (scene.copy_of_horizontal)
        return {"Vertical plane, copied from the horizontal one", "Plan vertical, copié du plan horizontal"};
    if (scene.lying == acoustics::Lying::RightSide)
        return {"Vertical plane, lying on its right side", "Plan vertical, couchée sur son flanc droit"};
    return {"Vertical plane, lying on its left side", "Plan vertical, couchée sur son flanc gauche"};
}

std::string direction_label(const PlaneScene& scene, std::int32_t angle_deg) {
    return sformat("{} {}°", scene.plane == acoustics::Plane::Horizontal ? "H" : "V", angle_deg);
}

/// Where the plan of a plane lies on the screen, and the circle on which the far microphones stand.
class PlanMapping {
public:
    PlanMapping(const gui::Rect& area, const PlaneScene& scene) {
        const float half = std::max(10.0F, std::min(area.width(), area.height()) / 2 - label_room);
        ring_px_ = half;
        view_ = {.right = {-1, 0, 0},
                 .up = {0, 0, 1},
                 .forward = {0, 1, 0},
                 .distance = plan_distance_mm,
                 .centre = area.center(),
                 .zoom = float(body_fraction * half / scene.extent_mm)};
    }

    std::vector<Vec2> points(std::span<const Vec3> points) const { return project_points_to_screen(view_, points); }
    Vec2 point(const Vec3& p) const { return points(std::span(&p, 1)).front(); }
    float length(double mm) const { return float(mm) * view_.zoom; }
    Vec2 centre() const { return view_.centre; }
    float ring() const { return ring_px_; }

    /// A microphone where it stood, or on the circle in its direction when that is further out.
    Vec2 microphone(const Vec3& p) const {
        const Vec2 at = point(p);
        const Vec2 offset = at - view_.centre;
        const float distance = offset.length();
        return distance <= ring_px_ ? at : view_.centre + offset * (ring_px_ / distance);
    }

    /// The point on the circle in the direction of `p`.
    Vec2 on_ring(const Vec3& p, float radius) const {
        const Vec2 offset = point(p) - view_.centre;
        const float distance = offset.length();
        return distance > 0 ? view_.centre + offset * (radius / distance) : view_.centre;
    }

    bool to_scale(const Vec3& p) const { return (point(p) - view_.centre).length() <= ring_px_; }

private:
    ScreenView view_;
    float ring_px_ = 0;
};

Color radiator_colour(const gui::ThemePalette& theme, const SceneRadiator& radiator) {
    Color colour = radiator.of_this_driver ? theme.accent : theme.text_secondary;
    if (radiator.kind == NearFieldElementKind::Vent)
        colour = radiator.of_this_driver ? theme.info : theme.info.mixed(theme.text_secondary, 0.5F);
    else if (radiator.kind == NearFieldElementKind::PassiveRadiator)
        colour = radiator.of_this_driver ? theme.warning : theme.warning.mixed(theme.text_secondary, 0.5F);
    return radiator.in_other_enclosure ? colour.faded(0.55F) : colour;
}

void paint_cross(const gui::Painter& painter, Vec2 at, float arm, gui::Stroke stroke) {
    painter.line(at - Vec2{arm, 0}, at + Vec2{arm, 0}, stroke);
    painter.line(at - Vec2{0, arm}, at + Vec2{0, arm}, stroke);
}

void paint_radiator(const gui::Painter& painter, const gui::ThemePalette& theme, const PlanMapping& plan,
                    const SceneRadiator& radiator) {
    const Color colour = radiator_colour(theme, radiator);
    std::vector<Vec2> rim = plan.points(radiator.outline_mm);
    rim.push_back(rim.front());
    painter.polygon(std::span(rim).first(rim.size() - 1), colour.faded(0.25F));
    painter.polyline(rim, {radiator.of_this_driver ? 2.0F : 1.5F, colour});
}

void paint_reference_and_axis(const gui::Painter& painter, const gui::ThemePalette& theme, const PlanMapping& plan,
                              const PlaneScene& scene) {
    const Vec2 reference = plan.point(scene.reference_mm);
    painter.circle(reference, 4.5F, gui::transparent, {1.5F, theme.accent});
    painter.circle(reference, 1.5F, theme.accent);
    if (!scene.copy_of_horizontal)
        paint_cross(painter, plan.centre(), 6, {1.5F, theme.text});
}

void paint_body(const gui::Painter& painter, const gui::ThemePalette& theme, const PlanMapping& plan,
                const PlaneScene& scene) {
    if (!scene.copy_of_horizontal)
        painter.circle(plan.centre(), plan.length(scene.table_radius_mm),
                       theme.extreme_fill.mixed(theme.card_fill, 0.5F), {1, theme.divider});
    for (const std::vector<Vec3>& other : scene.other_sections_mm)
        painter.polygon(plan.points(other), theme.surface_alt.faded(0.6F), {1, theme.border});
    const std::vector<Vec2> section = plan.points(scene.section_mm);
    if (section.size() >= 3)
        painter.polygon(section, theme.card_fill.mixed(theme.text_muted, 0.12F), {1.5F, theme.text_muted});
    std::vector<Vec2> edges;
    edges.reserve(2 * scene.wireframe_mm.size());
    for (const auto& [from, to] : scene.wireframe_mm) {
        edges.push_back(plan.point(from));
        edges.push_back(plan.point(to));
    }
    painter.segments(edges, {1, theme.border});
    // The cones of the window's driver come last, over its vents and the other drivers.
    const auto layer = [](const SceneRadiator& radiator) {
        return 2 * int(radiator.of_this_driver) + int(radiator.kind == NearFieldElementKind::Driver);
    };
    for (int drawn = 0; drawn < 4; ++drawn)
        for (const SceneRadiator& radiator : scene.radiators)
            if (layer(radiator) == drawn)
                paint_radiator(painter, theme, plan, radiator);
    paint_reference_and_axis(painter, theme, plan, scene);
}

void paint_circle_of_microphones(const gui::Painter& painter, const gui::ThemePalette& theme, const PlanMapping& plan,
                                 const PlaneScene& scene, Vec2 caption_at) {
    const bool to_scale = plan.to_scale(scene.microphone_mm);
    if (!to_scale) {
        painter.circle(plan.centre(), plan.ring(), gui::transparent, {1, theme.divider});
        painter.text(
            caption_at, gui::anchor::bottom_left,
            trf("Microphone at {:.0} mm, not to scale", "Micro à {:.0} mm, hors échelle", scene.mic_distance_mm),
            {.size = 10.5F, .color = theme.text_muted});
    }
    for (const SceneMicrophone& mark : scene.compass)
        painter.text(plan.on_ring(mark.position_mm, plan.ring() + label_room * 0.6F), gui::anchor::center,
                     sformat("{}°", mark.angle_deg), {.size = 10, .color = theme.text_muted});
    const Vec2 microphone = plan.microphone(scene.microphone_mm);
    painter.line(plan.point(scene.reference_mm), microphone, {1, theme.accent.faded(0.45F)});
    for (const SceneMicrophone& mark : scene.measured)
        painter.circle(plan.microphone(mark.position_mm), dot_radius, theme.text_secondary);
    painter.circle(microphone, 6, theme.accent, {1.5F, theme.window_fill});
    painter.text(microphone, gui::anchor::center, "🎤", {.size = 8, .color = theme.on_accent});
}

/// The measured direction under the pointer.
std::optional<std::int32_t> hovered_direction(const gui::Response& area, const PlanMapping& plan,
                                              const PlaneScene& scene) {
    if (!area.hovered)
        return std::nullopt;
    const Vec2 pointer = area.ui->input().last_pointer;
    std::optional<std::int32_t> nearest;
    float best = hover_distance;
    for (const SceneMicrophone& mark : scene.measured) {
        if (const float distance = (plan.microphone(mark.position_mm) - pointer).length(); distance < best) {
            best = distance;
            nearest = mark.angle_deg;
        }
    }
    return nearest;
}

void plane_view(gui::Ui& ui, const PlaneScene& scene, Vec2 size) {
    const gui::Response area = ui.allocate(size, gui::Sense::Hover, "polar_plane");
    const gui::Painter painter = ui.painter().clipped(area.rect);
    const gui::ThemePalette& theme = ui.themed_text_style();
    const std::string title = tr(plane_title(scene));
    painter.text(area.rect.min, gui::anchor::top_left, title, {.size = 12, .color = theme.text_secondary});
    ui.describe(area, {.role = gui::Role::Other, .label = title});
    if (scene.table_angle_deg) {
        const std::string table = trf("Table: {:.1}°", "Plateau\u00a0: {:.1}°", *scene.table_angle_deg);
        painter.text(area.rect.at(gui::anchor::top_right), gui::anchor::top_right, table,
                     {.size = 12, .color = theme.accent, .bold = true, .tabular = true});
        ui.describe(area, {.role = gui::Role::Label, .label = table});
    }
    gui::Rect drawing = area.rect;
    drawing.min.y += title_height;
    drawing.max.y = std::max(drawing.min.y, drawing.max.y - caption_height);
    const PlanMapping plan(drawing, scene);
    paint_body(painter, theme, plan, scene);
    paint_circle_of_microphones(painter, theme, plan, scene, area.rect.at(gui::anchor::bottom_left));
    if (const std::optional<std::int32_t> angle = hovered_direction(area, plan, scene))
        area.tooltip(direction_label(scene, *angle));
}

void legend_mark(gui::Ui& ui, std::string_view text, const auto& paint) {
    ui.row([&] {
        const gui::Rect box = ui.allocate({12, 12});
        paint(ui.painter(), ui.themed_text_style(), box.center());
        ui.label(text, {.size = 11, .color = ui.themed_text_style().text_secondary});
    });
}

void legend(gui::Ui& ui) {
    using gui::Painter;
    using gui::ThemePalette;
    ui.wrapping_row([&] {
        legend_mark(ui, tr("This driver", "Ce haut-parleur"), [](const Painter& p, const ThemePalette& t, Vec2 at) {
            p.circle(at, 5, t.accent.faded(0.25F), {2, t.accent});
        });
        legend_mark(ui, tr("Other drivers", "Autres haut-parleurs"),
                    [](const Painter& p, const ThemePalette& t, Vec2 at) {
                        p.circle(at, 5, t.text_secondary.faded(0.25F), {1.5F, t.text_secondary});
                    });
        legend_mark(ui, tr("Vent", "Évent"), [](const Painter& p, const ThemePalette& t, Vec2 at) {
            p.circle(at, 5, t.info.faded(0.25F), {1.5F, t.info});
        });
        legend_mark(ui, tr("Passive radiator", "Radiateur passif"),
                    [](const Painter& p, const ThemePalette& t, Vec2 at) {
                        p.circle(at, 5, t.warning.faded(0.25F), {1.5F, t.warning});
                    });
        legend_mark(ui, tr("Turntable axis", "Axe du plateau"), [](const Painter& p, const ThemePalette& t, Vec2 at) {
            paint_cross(p, at, 5, {1.5F, t.text});
        });
        legend_mark(ui, tr("Reference point", "Point de référence"),
                    [](const Painter& p, const ThemePalette& t, Vec2 at) {
                        p.circle(at, 4.5F, gui::transparent, {1.5F, t.accent});
                        p.circle(at, 1.5F, t.accent);
                    });
        legend_mark(
            ui, tr("Measured direction", "Direction mesurée"),
            [](const Painter& p, const ThemePalette& t, Vec2 at) { p.circle(at, dot_radius, t.text_secondary); });
        legend_mark(ui, tr("Microphone", "Micro"),
                    [](const Painter& p, const ThemePalette& t, Vec2 at) { p.circle(at, 5.5F, t.accent); });
    });
}

} // namespace

void polar_drawing(gui::Ui& ui, const PolarScene& scene, float height) {
    if (!scene.planes) {
        gui::ui_hint_label(ui, tr("No enclosure", "Pas d'enceinte"));
        return;
    }
    constexpr float gap = 12;
    const float width = std::max(40.0F, (ui.available_width() - gap) / 2);
    ui.row([&] {
        plane_view(ui, (*scene.planes)[0], {width, height});
        ui.space(gap);
        plane_view(ui, (*scene.planes)[1], {width, height});
    });
    legend(ui);
}

} // namespace korvel::ui
