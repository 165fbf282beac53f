#include "base/language.h"
#include "gui/gui.h"
#include "ui/geometry/enclosure_rows.h"
#include "ui/splice/enclosure_badge.h"
#include "ui/splice/geometry_preview.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

// Step 2 of the splicing wizard: the shape of the enclosure that the elements sit on, and the edges of its front.
// The project keeps every driver in an enclosure, which is edited in the IR window's polar mode and shown here read
// only; the splice's own shape is edited here only until then.

namespace korvel::ui {
namespace {

constexpr project::Parallelepiped default_box{.width_mm = 300, .height_mm = 500, .depth_mm = 300};
constexpr double default_mic_distance_mm = 1000.0;

bool edge_section(gui::Ui& ui, project::BaffleEdgeTreatment& edge) {
    bool changed = false;
    ui.titled_card([&] {
        titled_help_row(ui, tr("Baffle edge (front face)", "Arête du baffle (face avant)"),
                        tr("Chamfer / round are approximated as extra offset edges in the front-face diffraction "
                           "model; the wireframe preview still draws a sharp edge.",
                           "Le chanfrein / l'arrondi sont approximés par des arêtes décalées supplémentaires dans le "
                           "modèle de diffraction de la face avant\u00a0; l'aperçu filaire dessine toujours une arête "
                           "vive."));
        changed = edge_choice_row(ui, edge);
        // A sharp edge has no numbers: no empty grid to leave a gap under the choice.
        if (std::holds_alternative<project::SharpEdge>(edge))
            return;
        ui.form_grid("nf_edge_grid", [&](gui::Form& form) {
            if (auto* chamfer = std::get_if<project::ChamferEdge>(&edge))
                changed |= chamfer_rows(form, *chamfer);
            else if (auto* round = std::get_if<project::RoundEdge>(&edge))
                changed |= round_radius_row(form, *round);
        });
    });
    return changed;
}

/// The shape and the edges. A splice without a shape gets the default box, which is no edit.
bool enclosure_shape_editor(gui::Ui& ui, project::SpliceProject& splice) {
    if (!splice.geometry)
        splice.geometry = default_box;
    project::EnclosureGeometry& shape = *splice.geometry;
    bool changed = false;
    ui.titled_card(tr("Enclosure shape", "Forme de l'enceinte"), [&] {
        changed |= shape_choice_row(ui, shape);
        ui.form_grid("nf_shape_grid", [&](gui::Form& form) {
            if (auto* box = std::get_if<project::Parallelepiped>(&shape))
                changed |= box_dimension_rows(form, *box);
            else if (auto* sphere = std::get_if<project::Sphere>(&shape))
                changed |= sphere_radius_row(form, *sphere);
        });
    });
    if (!std::holds_alternative<project::Sphere>(shape)) {
        if (!splice.baffle_edge)
            splice.baffle_edge = project::SharpEdge{};
        changed |= edge_section(ui, *splice.baffle_edge);
    }
    return changed;
}

} // namespace

bool draw_step_geometry(SpliceStep& step) {
    gui::Ui& ui = step.ui;
    app::SpliceWindowState& state = step.state();
    if (state.enclosure_name)
        gui::themed_card(
            ui, [&] { enclosure_reference_badge(ui, step.context, step.driver_index, *state.enclosure_name); });
    bool changed = false;
    ui.enabled_if(!state.enclosure_name,
                  tr("Set in the IR window, polar mode", "Réglée dans la fenêtre IR, mode polaire"),
                  [&] { changed = enclosure_shape_editor(ui, step.splice); });
    const std::optional<project::FarFieldReference>& reference = step.splice.far_field_ref;
    draw_geometry_preview(
        ui, *step.splice.geometry, {}, reference ? reference->mic_distance_mm : default_mic_distance_mm,
        reference ? reference->on_axis_offset_u_mm : 0.0, reference ? reference->on_axis_offset_v_mm : 0.0, 320);
    return changed;
}

} // namespace korvel::ui
