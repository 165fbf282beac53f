#include "acoustics/geometry/enclosure_frame.h"
#include "app/geometry/geometry_edits.h"
#include "app/geometry/geometry_limits.h"
#include "app/names.h"
#include "engine/engine.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/geometry/enclosure_editor.h"
#include "ui/geometry/enclosure_rows.h"
#include "ui/geometry/opening_editor.h"

namespace korvel::ui {
namespace {

namespace limits = app::geometry_limits;
using project::NearFieldElementKind;
using project::Radiator;

constexpr std::string_view radiator_anchor = "ir-management#the-enclosure-and-the-rotation-center";

constexpr gui::Option<NearFieldElementKind> kinds[] = {
    {NearFieldElementKind::Driver, {"Cone", "Membrane"}},
    {NearFieldElementKind::Vent, {"Vent", "Évent"}},
    {NearFieldElementKind::PassiveRadiator, {"Passive radiator", "Radiateur passif"}}};

/// The middle of the front of a box, or the pole of a sphere.
project::ElementPosition default_position(const project::EnclosureGeometry& shape) {
    if (std::holds_alternative<project::Sphere>(shape))
        return project::OnSphere{};
    return project::OnFace{};
}

gui::FieldOptions degrees(app::ValueRange range) {
    return {.decimals = 1, .min = range.min, .max = range.max, .speed = 0.5, .suffix = " °"};
}

/// Where the radiator sits on its face or on the sphere.
bool position_rows(gui::Form& form, project::ElementPosition& position, const project::EnclosureGeometry& shape) {
    bool changed = false;
    if (!acoustics::element_point_on_enclosure(position, shape)) {
        form.label(tr("Place:", "Place\u00a0:"));
        form.ui().row([&] {
            gui::kind_label(form.ui(), gui::StatusKind::Warning,
                            tr("It does not fit the enclosure's shape.", "Elle ne convient pas à la forme de "
                                                                         "l'enceinte."));
            if (gui::button(form.ui(), tr("Place it in the middle", "La placer au milieu"))) {
                position = default_position(shape);
                changed = true;
            }
        });
        return changed;
    }
    if (auto* on_face = std::get_if<project::OnFace>(&position)) {
        changed |= form.choice(tr("Face:", "Face\u00a0:"), on_face->face, enclosure_faces).changed;
        const gui::FieldOptions place{.decimals = 0,
                                      .min = limits::face_position_mm.min,
                                      .max = limits::face_position_mm.max,
                                      .speed = 1,
                                      .suffix = " mm"};
        changed |= form.number(tr("Across the face:", "En travers de la face\u00a0:"), on_face->u_mm, place)
                       .on_hover_help(tr("From the centre of the face: to the right seen from outside, or along the "
                                         "box on its sides.",
                                         "Depuis le centre de la face\u00a0: vers la droite vue de l'extérieur, ou le "
                                         "long de la boîte sur ses côtés."),
                                      radiator_anchor)
                       .changed;
        changed |= form.number(tr("Up the face:", "Le long de la face\u00a0:"), on_face->v_mm, place)
                       .on_hover_help(tr("From the centre of the face: up, or toward the back on the top and the "
                                         "bottom.",
                                         "Depuis le centre de la face\u00a0: vers le haut, ou vers l'arrière sur le "
                                         "dessus et le dessous."),
                                      radiator_anchor)
                       .changed;
    } else if (auto* on_sphere = std::get_if<project::OnSphere>(&position)) {
        changed |= form.number(tr("Off the axis:", "Hors de l'axe\u00a0:"), on_sphere->theta_deg,
                               degrees(limits::sphere_theta_deg))
                       .changed;
        changed |= form.number(tr("Around the axis:", "Autour de l'axe\u00a0:"), on_sphere->phi_deg,
                               degrees(limits::sphere_phi_deg))
                       .changed;
    }
    return changed;
}

/// One radiator; tells whether it is to be removed.
bool radiator_block(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, const Radiator& radiator,
                    const project::EnclosureGeometry& shape) {
    Radiator edited = radiator;
    bool remove = false;
    bool kind_changed = false;
    ui.form_grid("radiator_grid", [&](gui::Form& form) {
        form.row(tr("Kind:", "Type\u00a0:"), [&] {
            kind_changed = gui::choice(ui, "kind", edited.kind, kinds).changed;
            remove = gui::danger_icon_button(ui, "❌")
                         .on_hover_help(tr("Remove this radiator", "Supprimer cet élément"), radiator_anchor)
                         .clicked;
        });
        form.text(tr("Label:", "Nom\u00a0:"), edited.label, {.width = 160, .max_characters = app::max_name_characters});
        position_rows(form, edited.position, shape);
        radiator_area_rows(form, edited.kind, edited.opening, edited.sd_cm2);
    });
    // Why the last edit was refused stays under the radiator until one is taken, rather than a toast each frame
    // that a drag goes on past the face.
    Phrase& refusal = ui.memory<Phrase>(gui::Id("radiator_refusal").at(radiator.id));
    if (!refusal.empty())
        gui::kind_label(ui, gui::StatusKind::Warning, tr(refusal));
    if (remove)
        return true;
    if (edited == radiator)
        return false;
    if (kind_changed) {
        std::vector<Radiator> radiators = editing.project.drivers()[driver].radiators;
        for (Radiator& each : radiators)
            if (each.id == radiator.id)
                each = edited;
        editing.report(app::set_radiators(editing.project, driver, std::move(radiators)));
        refusal = {};
    } else if (const PhraseResult<project::Change> changed = app::change_radiator(editing.project, driver, edited);
               !changed) {
        refusal = changed.error();
    } else {
        editing.report(*changed);
        refusal = {};
    }
    return false;
}

} // namespace

void radiator_editor(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver) {
    const std::optional<std::uint32_t> id = editing.project.drivers()[driver].enclosure_id;
    const project::Enclosure* enclosure = id ? editing.project.speaker_geometry.find_enclosure(*id) : nullptr;
    if (!enclosure)
        return;
    const project::EnclosureGeometry shape = enclosure->shape;
    const std::string name = project::driver_display_name(editing.project, driver);
    ui.titled_card(trf("Radiators of {}", "Éléments émissifs de {}", name), [&] {
        // A copy: an edit replaces the driver's list.
        const std::vector<Radiator> radiators = editing.project.drivers()[driver].radiators;
        if (radiators.empty())
            gui::ui_hint_label(ui, tr("None: it is taken to radiate from the reference point.",
                                      "Aucun\u00a0: il est supposé rayonner depuis le point de référence."));
        std::optional<std::uint32_t> removed;
        for (const Radiator& radiator : radiators) {
            ui.with_id(gui::Id("radiator").at(radiator.id), [&] {
                if (radiator_block(ui, editing, driver, radiator, shape))
                    removed = radiator.id;
            });
            ui.separator();
        }
        if (removed)
            editing.report(app::remove_radiator(editing.project, driver, *removed));
        ui.row([&] {
            for (const auto& kind : kinds) {
                if (gui::button(ui, sformat("+ {}", tr(kind.name))))
                    editing.report(
                        app::add_radiator(
                            editing.project, driver,
                            {.kind = kind.value, .label = tr(kind.name), .position = default_position(shape)})
                            .changed);
            }
        });
    });
}

} // namespace korvel::ui
