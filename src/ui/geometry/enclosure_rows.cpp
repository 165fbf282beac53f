#include "ui/geometry/enclosure_rows.h"

#include "app/geometry/geometry_limits.h"
#include "base/language.h"

namespace korvel::ui {
namespace {

namespace limits = app::geometry_limits;
using project::Parallelepiped;

constexpr Parallelepiped default_box{.width_mm = 300, .height_mm = 500, .depth_mm = 300};
constexpr double default_sphere_radius_mm = 200.0;
constexpr project::ChamferEdge default_chamfer{10.0, 45.0};
constexpr project::RoundEdge default_round{10.0};
constexpr std::string_view shape_anchor = "ir-management#the-enclosure-and-the-rotation-center";
constexpr std::string_view lean_and_tilt_anchor = "nearfield-splicing#enclosure-shape";

gui::FieldOptions millimetres(app::ValueRange range, std::optional<int> decimals = 0, double speed = 1.0) {
    return {.decimals = decimals, .min = range.min, .max = range.max, .speed = speed, .suffix = " mm"};
}

gui::FieldOptions degrees(app::ValueRange range) {
    return {.decimals = 1, .min = range.min, .max = range.max, .speed = 0.5, .suffix = " °"};
}

bool choice_label(gui::Ui& ui, bool selected, std::string_view text) {
    return gui::selectable(ui, selected, text).clicked;
}

/// A switch for an optional angle, and its note.
bool angle_toggle(gui::Ui& ui, std::optional<double>& angle_deg, Text hover, Text note) {
    bool on = angle_deg.has_value();
    bool changed = false;
    ui.row([&] {
        changed = gui::toggle_switch(ui, on, tr(note)).on_hover_help(tr(hover), lean_and_tilt_anchor).changed;
        ui.label(tr(note), {.color = ui.themed_text_style().text_muted});
    });
    if (changed)
        angle_deg = on ? std::optional(0.0) : std::nullopt;
    return changed;
}

} // namespace

bool shape_choice_row(gui::Ui& ui, project::EnclosureGeometry& shape) {
    const bool sphere = std::holds_alternative<project::Sphere>(shape);
    bool changed = false;
    gui::segmented_choice(ui, {}, false, [&] {
        if (choice_label(ui, !sphere, tr("Parallelepiped", "Parallélépipède")) && sphere) {
            shape = default_box;
            changed = true;
        }
        if (choice_label(ui, sphere, tr("Sphere", "Sphère")) && !sphere) {
            shape = project::Sphere{default_sphere_radius_mm};
            changed = true;
        }
    });
    return changed;
}

bool lateral_lean_toggle(gui::Ui& ui, std::optional<double>& angle_deg) {
    return angle_toggle(ui, angle_deg,
                        {"Shear the box sideways: angle between the width and depth axes. The front face stays "
                         "perpendicular to the on-axis direction.",
                         "Cisaille la boîte sur le côté : angle entre les axes de largeur et de profondeur. La face "
                         "avant reste perpendiculaire à la direction de l'axe."},
                        {"angle between width and depth", "angle entre largeur et profondeur"});
}

bool baffle_tilt_toggle(gui::Ui& ui, std::optional<double>& angle_deg) {
    return angle_toggle(
        ui, angle_deg,
        {"Tilt the front baffle: angle between the depth and height axes. The front face is then inclined relative to "
         "the on-axis direction (positive = baffle aimed upward, top edge back). The distance reference stays where "
         "the on-axis line meets the tilted face.",
         "Incline le baffle avant : angle entre les axes de profondeur et de hauteur. La face avant est alors "
         "inclinée par rapport à la direction de l'axe (positif = baffle dirigé vers le haut, arête du haut en "
         "arrière). La référence de distance reste là où l'axe rencontre la face inclinée."},
        {"angle between depth and height", "angle entre profondeur et hauteur"});
}

bool box_dimension_rows(gui::Form& form, Parallelepiped& box) {
    bool changed = false;
    const gui::FieldOptions side = millimetres(limits::box_side_mm);
    changed |= form.number(tr("Width:", "Largeur\u00a0:"), box.width_mm, side).changed;
    changed |= form.number(tr("Height:", "Hauteur\u00a0:"), box.height_mm, side).changed;
    changed |= form.number(tr("Depth:", "Profondeur\u00a0:"), box.depth_mm, side).changed;
    form.row(tr("Lateral lean:", "Inclinaison latérale\u00a0:"),
             [&] { changed |= lateral_lean_toggle(form.ui(), box.rhomboid_angle_deg); });
    if (box.rhomboid_angle_deg)
        changed |= form.number(tr("Lean angle:", "Angle d'inclinaison\u00a0:"), *box.rhomboid_angle_deg,
                               degrees(limits::box_angle_deg))
                       .changed;
    form.row(tr("Baffle tilt:", "Inclinaison du baffle\u00a0:"),
             [&] { changed |= baffle_tilt_toggle(form.ui(), box.baffle_tilt_deg); });
    if (box.baffle_tilt_deg)
        changed |= form.number(tr("Tilt angle:", "Angle d'inclinaison\u00a0:"), *box.baffle_tilt_deg,
                               degrees(limits::box_angle_deg))
                       .changed;
    return changed;
}

bool sphere_radius_row(gui::Form& form, project::Sphere& sphere) {
    return form.number(tr("Radius:", "Rayon\u00a0:"), sphere.radius_mm, millimetres(limits::sphere_radius_mm)).changed;
}

bool edge_choice_row(gui::Ui& ui, project::BaffleEdgeTreatment& edge) {
    bool changed = false;
    gui::segmented_choice(ui, {}, false, [&] {
        if (choice_label(ui, std::holds_alternative<project::SharpEdge>(edge), tr("Sharp", "Vive"))) {
            edge = project::SharpEdge{};
            changed = true;
        }
        if (choice_label(ui, std::holds_alternative<project::ChamferEdge>(edge), tr("Chamfer", "Chanfrein"))) {
            edge = default_chamfer;
            changed = true;
        }
        if (choice_label(ui, std::holds_alternative<project::RoundEdge>(edge), tr("Round", "Arrondi"))) {
            edge = default_round;
            changed = true;
        }
    });
    return changed;
}

bool round_radius_row(gui::Form& form, project::RoundEdge& round) {
    return form
        .number(tr("Round radius:", "Rayon de l'arrondi\u00a0:"), round.radius_mm,
                millimetres(limits::round_edge_radius_mm, std::nullopt, 0.5))
        .changed;
}

bool chamfer_rows(gui::Form& form, project::ChamferEdge& chamfer) {
    bool changed = form.number(tr("Chamfer depth:", "Profondeur du chanfrein\u00a0:"), chamfer.depth_mm,
                               millimetres(limits::chamfer_depth_mm, std::nullopt, 0.5))
                       .changed;
    gui::FieldOptions angle = degrees(limits::chamfer_angle_deg);
    angle.decimals.reset();
    changed |= form.number(tr("Chamfer angle:", "Angle du chanfrein\u00a0:"), chamfer.angle_deg, angle).changed;
    return changed;
}

bool cabinet_rows(gui::Ui& ui, project::EnclosureGeometry& shape, project::BaffleEdgeTreatment& edge) {
    bool changed = shape_choice_row(ui, shape);
    ui.form_grid("cabinet_grid", [&](gui::Form& form) {
        if (auto* box = std::get_if<Parallelepiped>(&shape))
            changed |= box_dimension_rows(form, *box);
        else if (auto* sphere = std::get_if<project::Sphere>(&shape))
            changed |= sphere_radius_row(form, *sphere);
    });
    if (std::holds_alternative<project::Sphere>(shape))
        return changed;
    ui.gap();
    ui.row([&] {
        gui::small_accent_label(ui, tr("Baffle edge (front face)", "Arête du baffle (face avant)"));
        gui::help_marker(ui,
                         tr("Chamfer / round are drawn on the section of each plane, and enter the front-face "
                            "diffraction model as extra offset edges.",
                            "Le chanfrein / l'arrondi sont dessinés sur la coupe de chaque plan, et entrent dans le "
                            "modèle de diffraction de la face avant comme des arêtes décalées supplémentaires."),
                         shape_anchor);
    });
    changed |= edge_choice_row(ui, edge);
    ui.form_grid("edge_grid", [&](gui::Form& form) {
        if (auto* chamfer = std::get_if<project::ChamferEdge>(&edge))
            changed |= chamfer_rows(form, *chamfer);
        else if (auto* round = std::get_if<project::RoundEdge>(&edge))
            changed |= round_radius_row(form, *round);
    });
    return changed;
}

} // namespace korvel::ui
