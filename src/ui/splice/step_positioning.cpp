#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/expected_arrivals.h"
#include "acoustics/splice/splice_solves.h"
#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "gui/plot/plot.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "ui/geometry/enclosure_rows.h"
#include "ui/hosting/frequency_plot_axis.h"
#include "ui/splice/delay_table.h"
#include "ui/splice/geometry_preview.h"
#include "ui/splice/splice_step.h"
#include "ui/splice/splice_widgets.h"

#include <algorithm>
#include <cmath>

// Step 3 of the splicing wizard: where the far-field microphone stood and where each element sits, checked by a
// preview, the delays and levels of the elements, and their transfer functions to the microphone.

namespace korvel::ui {
namespace {

using project::EnclosureFace;
using project::NearFieldElement;

constexpr double default_mic_distance_mm = 1000.0;
constexpr double default_boundary_mm = 500.0;
constexpr double radians_to_degrees = 57.29577951308232;

gui::FieldOptions millimetres(double min, double max, double speed = 1.0) {
    return {.decimals = 0, .min = min, .max = max, .speed = speed, .suffix = " mm"};
}

bool is_sphere(const project::EnclosureGeometry& shape) {
    return std::holds_alternative<project::Sphere>(shape);
}

/// How far the aim point may lie from the centre of the front: beyond the baffle, for a ground-plane measurement.
std::pair<double, double> aim_limits_mm(const project::EnclosureGeometry& shape) {
    if (const auto* box = std::get_if<project::Parallelepiped>(&shape))
        return {box->width_mm / 2.0 + 5000.0, box->height_mm / 2.0 + 5000.0};
    return {6000.0, 6000.0};
}

/// How far from its centre an element may sit on a face.
std::pair<double, double> face_limits_mm(const project::EnclosureGeometry& shape, EnclosureFace face) {
    const auto* box = std::get_if<project::Parallelepiped>(&shape);
    if (!box)
        return {1000.0, 1000.0};
    const auto [width_mm, height_mm] = acoustics::box_face_size_mm(*box, face);
    return {width_mm / 2.0, height_mm / 2.0};
}

/// The first room reflection's delay after the direct sound, by the image source behind the nearest surface.
std::optional<double> first_reflection_ms(const project::SpliceProject& splice) {
    if (!splice.far_field_boundary_mm || !splice.far_field_ref)
        return std::nullopt;
    return acoustics::nearest_surface_reflection_ms(splice.far_field_ref->mic_distance_mm,
                                                    *splice.far_field_boundary_mm);
}

bool reflective_surface_row(gui::Ui& ui, project::SpliceProject& splice) {
    bool changed = false;
    ui.row([&] {
        bool present = splice.far_field_boundary_mm.has_value();
        if (gui::toggle_switch(ui, present, tr("Mic to nearest reflective surface", "Surface réfléchissante"))
                .on_hover_help(tr("Perpendicular distance from the mic to the closest floor, wall or ceiling - lets "
                                  "the wizard estimate the first-reflection arrival time",
                                  "Distance perpendiculaire du micro au sol, mur ou plafond le plus proche - permet "
                                  "d'estimer l'arrivée de la première réflexion"),
                               "nearfield-splicing#mic-to-nearest-reflective-surface-image-source-guard")
                .changed) {
            splice.far_field_boundary_mm = present ? std::optional(default_boundary_mm) : std::nullopt;
            changed = true;
        }
        ui.label(tr("Mic to nearest reflective surface (floor / wall / ceiling)",
                    "Micro - surface réfléchissante la plus proche (sol / mur / plafond)"));
        if (splice.far_field_boundary_mm)
            changed |= gui::numeric_field(ui, *splice.far_field_boundary_mm, millimetres(50.0, 10000.0, 5.0)).changed;
    });
    return changed;
}

bool far_field_reference_section(SpliceStep& step, const project::EnclosureGeometry& shape) {
    gui::Ui& ui = step.ui;
    project::SpliceProject& splice = step.splice;
    if (!splice.far_field_ref)
        splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = default_mic_distance_mm};
    project::FarFieldReference& reference = *splice.far_field_ref;
    reference.face = EnclosureFace::Front;
    bool changed = false;
    ui.titled_card([&] {
        titled_help_row(
            ui, tr("Far-field reference (on-axis, front face)", "Référence champ lointain (dans l'axe, face avant)"),
            tr("Where the far-field polar measurements were taken. Mic distance from the front face, plus the point "
               "the mic was aimed at relative to the front-face center (0/0 = centered; usually an off-center "
               "tweeter, but it can sit outside the baffle for an off-axis or ground-plane sub measurement).",
               "Où les mesures polaires en champ lointain ont été prises. Distance du micro à la face avant, et point "
               "visé par le micro depuis le centre de la face avant (0/0 = centré\u00a0; souvent un tweeter décentré, "
               "mais il peut se trouver hors du baffle pour une mesure hors axe ou d'un caisson au sol)."));
        ui.enabled_if(!step.state().enclosure_name,
                      tr("Set in the IR window, polar mode", "Réglée dans la fenêtre IR, mode polaire"), [&] {
                          ui.form_grid("nf_ff_ref_grid", [&](gui::Form& form) {
                              changed |=
                                  form.number(tr("Mic distance from front face:", "Distance micro-face avant\u00a0:"),
                                              reference.mic_distance_mm, millimetres(50.0, 20000.0, 5.0))
                                      .changed;
                              if (is_sphere(shape))
                                  return;
                              const auto [u_limit, v_limit] = aim_limits_mm(shape);
                              changed |= form.number(tr("On-axis point U (right+ from center):",
                                                        "Point de l'axe U (droite+ depuis le centre)\u00a0:"),
                                                     reference.on_axis_offset_u_mm, millimetres(-u_limit, u_limit))
                                             .changed;
                              changed |= form.number(tr("On-axis point V (up+ from center):",
                                                        "Point de l'axe V (haut+ depuis le centre)\u00a0:"),
                                                     reference.on_axis_offset_v_mm, millimetres(-v_limit, v_limit))
                                             .changed;
                          });
                      });
        changed |= reflective_surface_row(ui, splice);
        if (const std::optional<double> delay_ms = first_reflection_ms(splice))
            small_text_label(ui, trf("First room reflection ≈ {:.2} ms after the direct sound: the far-field window "
                                     "must not extend more than that past the impulse peak (usable down to ≈ {:.0} "
                                     "Hz).",
                                     "Première réflexion de la pièce ≈ {:.2} ms après le son direct\u00a0: la fenêtre "
                                     "du champ lointain ne doit pas dépasser le pic de l'impulsion de plus que cela "
                                     "(utilisable jusqu'à ≈ {:.0} Hz).",
                                     *delay_ms, 1000.0 / std::max(*delay_ms, 1e-6)));
    });
    return changed;
}

bool sphere_angle_rows(gui::Form& form, double& theta_deg, double& phi_deg) {
    const gui::FieldOptions angle{.decimals = 1, .speed = 1, .suffix = " °"};
    gui::FieldOptions theta = angle;
    theta.min = 0.0;
    theta.max = 180.0;
    gui::FieldOptions phi = angle;
    phi.min = -180.0;
    phi.max = 180.0;
    bool changed =
        form.number(tr("Theta (from front pole):", "Thêta (depuis le pôle avant)\u00a0:"), theta_deg, theta).changed;
    changed |= form.number(tr("Phi (azimuth):", "Phi (azimut)\u00a0:"), phi_deg, phi).changed;
    return changed;
}

bool face_offset_rows(gui::Form& form, double& u_mm, double u_limit, double& v_mm, double v_limit) {
    bool changed = form.number(tr("U (right+ from center):", "U (droite+ depuis le centre)\u00a0:"), u_mm,
                               millimetres(-u_limit, u_limit))
                       .changed;
    changed |= form.number(tr("V (up+ from center):", "V (haut+ depuis le centre)\u00a0:"), v_mm,
                           millimetres(-v_limit, v_limit))
                   .changed;
    return changed;
}

constexpr gui::TextStyle label_style{.bold = true};

/// One element's place. The position is written back in every frame, so that an element without one, or with one of
/// the other shape, gets the default at once; only a control the user changes counts as an edit.
bool element_position_row(gui::Ui& ui, NearFieldElement& element, const project::EnclosureGeometry& shape,
                          float label_width) {
    bool changed = false;
    ui.row([&] {
        // Every row's fields start where the longest label ends, so that they line up in columns.
        ui.label(element.label, label_style);
        ui.gap(label_width - ui.text_size(element.label, label_style).x + 8);
        if (is_sphere(shape)) {
            const auto* on_sphere = element.position ? std::get_if<project::OnSphere>(&*element.position) : nullptr;
            double theta = on_sphere ? on_sphere->theta_deg : 0.0;
            double phi = on_sphere ? on_sphere->phi_deg : 0.0;
            ui.form_grid("nf_pos_grid", [&](gui::Form& form) { changed = sphere_angle_rows(form, theta, phi); });
            element.position = project::OnSphere{theta, phi};
            return;
        }
        const auto* on_face = element.position ? std::get_if<project::OnFace>(&*element.position) : nullptr;
        project::OnFace place = on_face ? *on_face : project::OnFace{};
        ui.label(tr("Face:", "Face\u00a0:"));
        changed |= gui::choice(ui, "nf_face", place.face, enclosure_faces).changed;
        const auto [u_limit, v_limit] = face_limits_mm(shape, place.face);
        ui.form_grid("nf_pos_grid", [&](gui::Form& form) {
            changed |= face_offset_rows(form, place.u_mm, u_limit, place.v_mm, v_limit);
        });
        element.position = place;
    });
    return changed;
}

bool element_positions_section(SpliceStep& step, const project::EnclosureGeometry& shape) {
    gui::Ui& ui = step.ui;
    bool changed = false;
    ui.titled_card(tr("Element positions", "Positions des éléments"), [&] {
        if (step.splice.elements.empty()) {
            small_text_label(ui, tr("No near-field elements yet - add some in step 1 first.",
                                    "Aucun élément en champ proche - ajoutez-en d'abord à l'étape 1."));
            return;
        }
        float label_width = 0;
        for (const NearFieldElement& element : step.splice.elements)
            label_width = std::max(label_width, ui.text_size(element.label, label_style).x);
        ui.scroll_area("nf_positioning_list", {.max_height = 220, .shrink = true}, [&] {
            for (NearFieldElement& element : step.splice.elements) {
                // The enclosure gives the drivers' places; vents and passive radiators are placed here.
                const bool read_only =
                    step.state().enclosure_name && element.kind == project::NearFieldElementKind::Driver;
                ui.with_id(gui::Id("nf_position").at(element.id), [&] {
                    // Greyed fields say why, and where they are set.
                    const std::string why_read_only =
                        read_only ? trf("{}'s place is the enclosure's ({}): set it with the drivers' "
                                        "positions in the IR window, polar mode.",
                                        "La position de {} est celle de l'enceinte ({})\u00a0: réglez-la "
                                        "avec celles des haut-parleurs dans la fenêtre IR, mode polaire.",
                                        element.label, *step.state().enclosure_name)
                                  : std::string();
                    ui.enabled_if(!read_only, why_read_only,
                                  [&] { changed |= element_position_row(ui, element, shape, label_width); });
                    if (read_only)
                        small_text_label(ui, why_read_only);
                });
            }
        });
    });
    return changed;
}

bool solve_is(const SpliceStep& step, const project::EnclosureGeometry& shape, bool solved_too) {
    if (!step.context.settings.nearfield_boundary_elements)
        return false;
    const acoustics::EnclosureSolveStatus status = acoustics::splice_solve_status(step.splice, shape, false, false);
    return std::holds_alternative<acoustics::Solving>(status) ||
           (solved_too && std::holds_alternative<acoustics::Solved>(status));
}

void delay_diffraction_section(SpliceStep& step, const project::EnclosureGeometry& shape) {
    gui::Ui& ui = step.ui;
    const project::SpliceProject& splice = step.splice;
    std::vector<const dsp::ResponseCurve*> curves;
    const bool with_transfers = solve_is(step, shape, true);
    if (with_transfers)
        for (const acoustics::ElementTransferCurve& transfer : step.state().cache.element_transfers(splice))
            curves.push_back(&transfer.curve);

    const project::FarFieldReference& reference = *splice.far_field_ref;
    const acoustics::Vec3 aim =
        on_axis_reference_point(shape, reference.on_axis_offset_u_mm, reference.on_axis_offset_v_mm);
    const acoustics::Vec3 microphone = aim + acoustics::Vec3{0.0, 0.0, reference.mic_distance_mm};
    const double reference_time_s = reference.mic_distance_mm / 343000.0;
    const project::BaffleEdgeTreatment edge = splice.baffle_edge.value_or(project::SharpEdge{});

    ui.titled_card([&] {
        titled_help_row(
            ui, tr("Delay & diffraction preview (on-axis, 1 kHz)", "Aperçu retard et diffraction (dans l'axe, 1 kHz)"),
            tr("Sanity check for the geometry and positions above: the per-element relative delay, "
               "off-axis angle and diffraction/directivity gain the predictor uses.",
               "Contrôle de cohérence de la géométrie et des positions ci-dessus\u00a0: le retard relatif, "
               "l'angle hors axe et le gain de diffraction/directivité de chaque élément utilisés par la "
               "prédiction."));
        ui.grid("nf_diffraction_preview_grid", [&] {
            element_delay_table(ui, splice, shape,
                                with_transfers ? std::optional(std::span<const dsp::ResponseCurve* const>(curves))
                                               : std::nullopt,
                                microphone, reference_time_s, edge);
        });
        const bool placed =
            std::ranges::any_of(splice.elements, [](const auto& element) { return element.position.has_value(); });
        if (!placed)
            small_text_label(ui, tr("Position at least one element above to see delay/diffraction numbers.",
                                    "Positionnez au moins un élément ci-dessus pour voir les valeurs de "
                                    "retard/diffraction."));
    });
}

void transfer_plots(SpliceStep& step, const project::EnclosureGeometry& shape) {
    gui::Ui& ui = step.ui;
    const std::vector<acoustics::ElementTransferCurve>& transfers = step.state().cache.element_transfers(step.splice);
    ui.titled_card([&] {
        heading_help_row(
            ui,
            tr("Far-field transfer function per element (directivity × diffraction × baffle step)",
               "Fonction de transfert en champ lointain par élément (directivité × diffraction × baffle step)"),
            tr("Geometry-only shaping each radiating element undergoes on the way to the on-axis far-field mic - the "
               "transfer function alone, not multiplied by the element's own measured response, level-matching gain "
               "or propagation delay. DC-normalized to 0 dB (standard diffraction-response convention): ~0 dB below "
               "the baffle-step corner, rising toward +6 dB with ripple above it. Phase excludes the geometric delay.",
               "La mise en forme due à la seule géométrie que subit chaque élément rayonnant jusqu'au micro en champ "
               "lointain dans l'axe - la fonction de transfert seule, sans la réponse mesurée de l'élément, ni son "
               "gain d'ajustement de niveau, ni son retard de propagation. Normalisée à 0 dB au continu (convention "
               "usuelle des réponses de diffraction)\u00a0: ~0 dB sous le coude du baffle step, montant vers +6 dB "
               "avec des ondulations au-dessus. La phase exclut le retard géométrique."));
        if (transfers.empty()) {
            small_text_label(ui,
                             solve_is(step, shape, false)
                                 ? tr("Shown once the enclosure is solved.", "Affiché une fois l'enceinte calculée.")
                                 : tr("Position at least one element above to see its transfer function.",
                                      "Positionnez au moins un élément ci-dessus pour voir sa fonction de "
                                      "transfert."));
            return;
        }
        gui::Plot magnitude(ui, "nf_element_tf_mag_plot",
                            {.height = 260,
                             .x = frequency_plot_axis(),
                             .y = gui::value_axis("Magnitude [dB]"),
                             .legend = gui::Legend{},
                             .readout = format_frequency_readout});
        gui::Plot phase(ui, "nf_element_tf_phase_plot",
                        {.height = 220,
                         .x = frequency_plot_axis(),
                         .y = gui::value_axis("Phase [°]"),
                         .legend = gui::Legend{},
                         .readout = format_phase_readout});
        for (const acoustics::ElementTransferCurve& transfer : transfers) {
            std::vector<gui::PlotPoint> levels;
            std::vector<gui::PlotPoint> angles;
            for (const dsp::ResponsePoint& point : transfer.curve)
                if (point.freq_hz >= 1.0) {
                    const double x = std::log10(point.freq_hz);
                    levels.push_back({x, 20.0 * std::log10(std::max(point.magnitude, 1e-12))});
                    angles.push_back({x, point.phase_rad * radians_to_degrees});
                }
            magnitude.line(std::move(levels), {.name = transfer.label});
            phase.line(std::move(angles), {.name = transfer.label});
        }
        magnitude.show();
        phase.show();
    });
}

} // namespace

bool draw_step_positioning(SpliceStep& step) {
    project::SpliceProject& splice = step.splice;
    if (!splice.geometry) {
        small_text_label(step.ui, tr("Set the enclosure geometry first (previous step).",
                                     "Définissez d'abord la géométrie de l'enceinte (étape précédente)."));
        return false;
    }
    const project::EnclosureGeometry shape = *splice.geometry;
    bool changed = far_field_reference_section(step, shape);
    changed |= element_positions_section(step, shape);
    const project::FarFieldReference& reference = *splice.far_field_ref;
    draw_geometry_preview(step.ui, shape, element_preview_markers(splice.elements, shape), reference.mic_distance_mm,
                          reference.on_axis_offset_u_mm, reference.on_axis_offset_v_mm, 340);
    delay_diffraction_section(step, shape);
    transfer_plots(step, shape);
    return changed;
}

} // namespace korvel::ui
