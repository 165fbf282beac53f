#include "ui/graphs/angle_picker.h"

#include "app/graph_view.h"
#include "dsp/signal/units.h"
#include "gui/gui.h"

namespace korvel::ui {
namespace {

using engine::AnglePair;
using gui::Vec2;

constexpr float dial_size = 224;
constexpr float orbit_radius = 82;
constexpr float label_radius = orbit_radius + 17;
constexpr float cabinet_radius = 24;
/// The pointer picks a direction that it misses by less than this cosine, about 20 degrees.
constexpr float least_alignment = 0.94f;

/// One circle of directions, seen from above or from the side.
struct Orbit {
    Text name;
    std::int32_t AnglePair::*angle;
    std::int32_t AnglePair::*other_angle;
    Vec2 ahead;   ///< Where 0 degrees lies on screen.
    Vec2 quarter; ///< Where 90 degrees lies.
    Vec2 cabinet_size;

    bool holds(AnglePair direction) const { return direction.*other_angle == 0; }
    Vec2 towards(std::int32_t degrees) const {
        const double radians = degrees * dsp::radians_per_degree;
        return ahead * float(std::cos(radians)) + quarter * float(std::sin(radians));
    }
};

constexpr Orbit orbits[] = {
    {{"Horizontal", "Horizontal"}, &AnglePair::horizontal, &AnglePair::vertical, {0, -1}, {1, 0}, {22, 26}},
    {{"Vertical", "Vertical"}, &AnglePair::vertical, &AnglePair::horizontal, {1, 0}, {0, -1}, {26, 40}},
};

std::string direction_name(AnglePair direction) {
    if (direction.vertical == 0)
        return direction.horizontal == 0 ? "0°" : sformat("H {}°", direction.horizontal);
    return direction.horizontal == 0 ? sformat("V {}°", direction.vertical)
                                     : sformat("H {}°, V {}°", direction.horizontal, direction.vertical);
}

/// The direction of an orbit that a pointer at `offset` from its centre points to.
std::optional<AnglePair> pointed_at(const Orbit& orbit, std::span<const AnglePair> directions, Vec2 offset) {
    std::optional<AnglePair> nearest;
    float best = least_alignment * offset.length();
    for (const AnglePair direction : directions) {
        const Vec2 towards = orbit.towards(direction.*orbit.angle);
        if (const float along = towards.x * offset.x + towards.y * offset.y; orbit.holds(direction) && along > best) {
            best = along;
            nearest = direction;
        }
    }
    return nearest;
}

void paint_face(const gui::Painter& painter, const gui::ThemePalette& theme, const Orbit& orbit, Vec2 centre) {
    painter.circle(centre, orbit_radius, theme.extreme_fill, {1, theme.divider});
    for (std::int32_t degrees = -150; degrees <= 180; degrees += 30) {
        const Vec2 towards = orbit.towards(degrees);
        painter.line(centre + towards * cabinet_radius, centre + towards * orbit_radius, {1, theme.border});
        if (degrees % 90 == 0)
            painter.text(centre + towards * label_radius, gui::anchor::center, sformat("{}°", degrees),
                         {.size = 10.5f, .color = theme.text_muted});
    }
}

void paint_cabinet(const gui::Painter& painter, const gui::ThemePalette& theme, const Orbit& orbit, Vec2 centre) {
    painter.box(gui::Rect::anchored(centre, gui::anchor::center, orbit.cabinet_size),
                {.fill = theme.inactive.weak_fill, .stroke = {1, theme.text_muted}, .radius = 3});
    const Vec2 baffle = centre + Vec2{orbit.ahead.x * orbit.cabinet_size.x, orbit.ahead.y * orbit.cabinet_size.y} / 2;
    const Vec2 magnet = baffle - orbit.ahead * 8;
    const Vec2 cone[] = {baffle - orbit.quarter * 8, baffle + orbit.quarter * 8, magnet + orbit.quarter * 3,
                         magnet - orbit.quarter * 3};
    painter.polygon(cone, theme.text_secondary);
}

/// Draws the measured directions of an orbit and gives the one that was clicked.
std::optional<AnglePair> orbit_dial(gui::Ui& ui, const Orbit& orbit, std::span<const AnglePair> directions,
                                    AnglePair current) {
    const gui::Response dial = ui.allocate({dial_size, dial_size}, gui::Sense::Click, "orbit");
    const Vec2 centre = dial.rect.center();
    const auto hovered = dial.hovered ? pointed_at(orbit, directions, ui.input().last_pointer - centre) : std::nullopt;
    const auto position = [&](AnglePair direction) {
        return centre + orbit.towards(direction.*orbit.angle) * orbit_radius;
    };

    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::Painter painter = ui.painter();
    const auto mark = [&](AnglePair direction, gui::Color colour, gui::Anchor corner) {
        painter.line(centre, position(direction), {1.5f, colour});
        painter.circle(position(direction), 5, colour, {1.5f, theme.window_fill});
        painter.text(dial.rect.at(corner), corner, sformat("{}°", direction.*orbit.angle),
                     {.color = colour, .bold = true, .tabular = true});
    };
    paint_face(painter, theme, orbit, centre);
    painter.text(dial.rect.min, gui::anchor::top_left, orbit.name, {.size = 12, .color = theme.text_secondary});
    for (const AnglePair direction : directions) {
        if (!orbit.holds(direction))
            continue;
        painter.circle(position(direction), 2.75f, theme.text_secondary);
        const gui::Rect dot = gui::Rect::anchored(position(direction), gui::anchor::center, {6, 6});
        ui.describe({.ui = &ui, .id = dial.id.with(direction_name(direction)), .rect = dot},
                    {.role = gui::Role::Choice, .label = direction_name(direction), .selected = direction == current});
    }
    if (hovered && hovered != current) {
        mark(*hovered, theme.text, gui::anchor::bottom_right);
        dial.cursor(gui::Cursor::Hand);
    }
    if (orbit.holds(current))
        mark(current, theme.accent, gui::anchor::top_right);
    paint_cabinet(painter, theme, orbit, centre);
    return dial.clicked ? hovered : std::nullopt;
}

/// The view stays open, so that one direction after another can be looked at.
project::Change angle_picker_view(gui::Ui& ui, const project::Project& project, project::DisplayAngle& angle,
                                  AnglePair current) {
    project::Change changed = project::Change::None;
    std::vector<AnglePair> directions = app::collect_display_angles(project.speakers);
    // There is always a way back to the axis, also when the displayed measurement has been removed.
    if (std::ranges::count(directions, AnglePair{}) == 0)
        directions.emplace_back();
    ui.row([&] {
        for (const Orbit& orbit : orbits) {
            if (&orbit != orbits)
                ui.space(12);
            if (const std::optional<AnglePair> picked = orbit_dial(ui, orbit, directions, current))
                changed |= app::set_display_angle(angle, *picked);
        }
    });
    return changed;
}

} // namespace

project::Change angle_picker_row(gui::Ui& ui, const project::Project& project, project::DisplayAngle& angle) {
    const AnglePair current{angle.display_horizontal_angle, angle.display_vertical_angle};
    project::Change changed = project::Change::None;
    ui.enabled_if(project.display_mode == project::DisplayMode::Speakers, [&] {
        const gui::Response button = gui::button(ui, trf("Angle: {}", "Angle\u00a0: {}", direction_name(current)));
        if (!gui::popup_below(ui, button, [&] { changed = angle_picker_view(ui, project, angle, current); }))
            button
                .on_hover_help(tr("The measured directions around the enclosure: click to pick one.",
                                  "Les directions mesurées autour de l'enceinte\u00a0: cliquez pour en choisir une."),
                               "graph-interaction#angle-selector-loudspeaker-design-hypex-mode-only")
                .disabled_tooltip(tr("Angle selection is only available in Drivers mode",
                                     "La sélection d'angle n'est disponible qu'en mode HP"));
    });
    return changed;
}

} // namespace korvel::ui
