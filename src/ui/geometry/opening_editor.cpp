#include "ui/geometry/opening_editor.h"

#include "app/geometry/geometry_limits.h"
#include "base/format.h"
#include "base/language.h"

#include <cmath>

namespace korvel::ui {
namespace {

namespace limits = app::geometry_limits;
using project::RectangleOpening;

constexpr std::string_view radiator_anchor = "ir-management#the-enclosure-and-the-rotation-center";

enum class Outline { Round, Rectangle };
constexpr gui::Option<Outline> outlines[] = {{Outline::Round, {"Round", "Ronde"}},
                                             {Outline::Rectangle, {"Rectangle", "Rectangle"}}};

/// The square of the same area, not smaller than the smallest slot.
RectangleOpening square_of(double sd_cm2) {
    const double side_mm = std::fmax(std::sqrt(std::fmax(sd_cm2, 0.0) * 100.0), limits::smallest_square_slot_mm);
    return {side_mm, side_mm};
}

} // namespace

gui::Response millimetre_field(gui::Ui& ui, double& value_mm, app::ValueRange range) {
    return gui::numeric_field(ui, value_mm,
                              {.decimals = 0, .min = range.min, .max = range.max, .speed = 1, .suffix = " mm"});
}

void rectangle_area_label(gui::Ui& ui, double area_cm2) {
    ui.label(user_format("{:.0} cm²", area_cm2), {.tabular = true})
        .tooltip(tr("The rectangle's area.", "La surface du rectangle."));
}

bool opening_editor(gui::Form& form, project::NearFieldElementKind kind, project::Opening& opening, double& sd_cm2) {
    if (kind != project::NearFieldElementKind::Vent) {
        const bool was_rectangle = std::holds_alternative<RectangleOpening>(opening);
        opening = project::RoundOpening{};
        return was_rectangle;
    }
    bool changed = false;
    Outline outline = std::holds_alternative<RectangleOpening>(opening) ? Outline::Rectangle : Outline::Round;
    if (form.choice(tr("Outline", "Forme"), outline, outlines).changed) {
        opening = outline == Outline::Rectangle ? project::Opening{square_of(sd_cm2)} : project::RoundOpening{};
        changed = true;
    }
    auto* rectangle = std::get_if<RectangleOpening>(&opening);
    if (!rectangle)
        return changed;
    gui::Ui& ui = form.ui();
    form.row(tr("Size", "Taille"), [&] {
        changed |= millimetre_field(ui, rectangle->width_mm, limits::slot_side_mm)
                       .on_hover_help(tr("Width, along the face's first axis: across the front, front to back on a "
                                         "side.",
                                         "Largeur, le long du premier axe de la face\u00a0: en travers sur l'avant, "
                                         "d'avant en arrière sur un côté."),
                                      radiator_anchor)
                       .changed;
        ui.label("×");
        changed |= millimetre_field(ui, rectangle->height_mm, limits::slot_side_mm)
                       .on_hover_help(tr("Height, along the face's other axis: up on the front and the sides.",
                                         "Hauteur, le long de l'autre axe de la face\u00a0: vers le haut sur l'avant "
                                         "et les côtés."),
                                      radiator_anchor)
                       .changed;
    });
    const double area_cm2 = rectangle->width_mm * rectangle->height_mm / 100.0;
    if (sd_cm2 != area_cm2) {
        sd_cm2 = area_cm2;
        changed = true;
    }
    return changed;
}

bool radiator_area_rows(gui::Form& form, project::NearFieldElementKind kind, project::Opening& opening,
                        double& sd_cm2) {
    bool changed = opening_editor(form, kind, opening, sd_cm2);
    if (std::holds_alternative<RectangleOpening>(opening)) {
        form.label(tr("Sd:", "Sd\u00a0:"));
        rectangle_area_label(form.ui(), sd_cm2);
        return changed;
    }
    changed |= form.number(tr("Sd:", "Sd\u00a0:"), sd_cm2,
                           {.decimals = 1,
                            .min = limits::radiator_sd_cm2.min,
                            .max = limits::radiator_sd_cm2.max,
                            .speed = 1,
                            .suffix = " cm²"})
                   .on_hover_help(tr("The radiating area; 0 when it is not known.",
                                     "La surface émissive\u00a0; 0 quand elle n'est pas connue."),
                                  radiator_anchor)
                   .changed;
    return changed;
}

} // namespace korvel::ui
