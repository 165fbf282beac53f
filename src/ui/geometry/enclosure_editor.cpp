#include "ui/geometry/enclosure_editor.h"

#include "acoustics/geometry/measurement_frame.h"
#include "app/geometry/geometry_edits.h"
#include "app/geometry/geometry_limits.h"
#include "app/geometry/offset_words.h"
#include "app/names.h"
#include "engine/engine.h"
#include "engine/rebuild/placed_axes.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/geometry/enclosure_rows.h"
#include "view/toasts.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvel::ui {
namespace {

namespace limits = app::geometry_limits;
using app::MeasurementAxis;
using project::Enclosure;
using project::MeasurementPose;

constexpr std::string_view enclosure_anchor = "ir-management#the-enclosure-and-the-rotation-center";
constexpr std::string_view distance_anchor = "ir-management#the-calculation-distance";

constexpr gui::Option<project::PoseSource> pose_sources[] = {
    {project::PoseSource::Turntable, {"On the turntable", "Sur le plateau"}},
    {project::PoseSource::CopyOfHorizontal, {"Copied from the horizontal plane", "Copié du plan horizontal"}}};

constexpr gui::Option<project::LyingSide> lying_sides[] = {{project::LyingSide::Left, {"Left side", "Flanc gauche"}},
                                                           {project::LyingSide::Right, {"Right side", "Flanc droit"}}};

gui::FieldOptions millimetres(app::ValueRange range) {
    return {.decimals = 0, .min = range.min, .max = range.max, .speed = 1, .suffix = " mm"};
}

const Enclosure* driver_enclosure(const project::Project& project, std::size_t driver) {
    const std::optional<std::uint32_t> id = project.drivers()[driver].enclosure_id;
    return id ? project.speaker_geometry.find_enclosure(*id) : nullptr;
}

void name_row(gui::Form& form, const GeometryEditing& editing, const Enclosure& enclosure,
              EnclosureEditorState& state) {
    if (state.naming != enclosure.id) {
        state.naming = enclosure.id;
        state.name = enclosure.name;
    }
    const gui::Response field =
        form.text(tr("Name:", "Nom\u00a0:"), state.name, {.width = 220, .max_characters = app::max_name_characters});
    if ((field.submitted || field.lost_focus) && state.name != enclosure.name) {
        if (!editing.report(app::rename_enclosure(editing.project, enclosure.id, state.name)))
            state.name = enclosure.name;
    }
    if (!field.focused && !field.lost_focus)
        state.name = enclosure.name;
}

void enclosure_row(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, const Enclosure& enclosure,
                   bool picked) {
    ui.row([&] {
        if (gui::selectable(ui, picked, enclosure.name).clicked && !picked)
            editing.report(app::mount_driver_in_enclosure(editing.project, driver, enclosure.id));
        const bool removable = app::drivers_in_enclosure(editing.project, enclosure.id).empty();
        if (gui::danger_icon_button(ui, "❌", removable)
                .on_hover_help(tr("Remove this enclosure", "Supprimer cette enceinte"), enclosure_anchor)
                .disabled_tooltip(tr("Drivers sit in it: mount them in another enclosure first.",
                                     "Des haut-parleurs y sont montés\u00a0: montez-les d'abord dans une autre "
                                     "enceinte.")))
            editing.report(app::remove_enclosure(editing.project, enclosure.id));
    });
}

bool system_rows(gui::Form& form, const GeometryEditing& editing, const Enclosure& enclosure) {
    const project::SpeakerGeometry& geometry = editing.project.speaker_geometry;
    if (geometry.enclosures.size() < 2)
        return false;
    bool reference = geometry.system_reference == enclosure.id;
    if (form.toggle(tr("System reference:", "Référence du système\u00a0:"), reference)
            .on_hover_help(tr("The other enclosures are placed from this one's reference point.",
                              "Les autres enceintes sont placées depuis le point de référence de celle-ci."),
                           enclosure_anchor)
            .changed) {
        editing.report(app::set_system_reference(editing.project, enclosure.id, reference));
        return true;
    }
    if (reference || !geometry.system_reference)
        return false;
    project::Placement placement = enclosure.placement;
    bool changed = false;
    const gui::FieldOptions offset = millimetres(limits::placement_offset_mm);
    changed |= form.number(tr("To the right:", "À droite\u00a0:"), placement.offset_mm[0], offset).changed;
    changed |= form.number(tr("Up:", "Vers le haut\u00a0:"), placement.offset_mm[1], offset).changed;
    changed |= form.number(tr("To the front:", "Vers l'avant\u00a0:"), placement.offset_mm[2], offset).changed;
    changed |= form.number(tr("Turned:", "Tournée\u00a0:"), placement.yaw_deg,
                           {.decimals = 1,
                            .min = limits::placement_yaw_deg.min,
                            .max = limits::placement_yaw_deg.max,
                            .speed = 0.5,
                            .suffix = " °"})
                   .on_hover_help(tr("Counter-clockwise, seen from above.", "Dans le sens trigonométrique, vue de "
                                                                            "dessus."),
                                  enclosure_anchor)
                   .changed;
    if (changed)
        editing.report(app::set_placement(editing.project, enclosure.id, placement));
    return changed;
}

void cabinet_card(gui::Ui& ui, const GeometryEditing& editing, const Enclosure& enclosure) {
    ui.titled_card(tr("Cabinet", "Caisson"), [&] {
        project::EnclosureGeometry shape = enclosure.shape;
        project::BaffleEdgeTreatment edge = enclosure.baffle_edge;
        if (std::holds_alternative<project::HexahedronParams>(shape))
            gui::ui_hint_label(ui, tr("A free six-sided cabinet, read from the project: its corners are kept.",
                                      "Un caisson libre à six faces, lu dans le projet\u00a0: ses coins sont "
                                      "gardés."));
        if (!cabinet_rows(ui, shape, edge))
            return;
        if (shape != enclosure.shape)
            editing.report(app::set_enclosure_shape(editing.project, enclosure.id, shape));
        if (edge != enclosure.baffle_edge)
            editing.report(app::set_baffle_edge(editing.project, enclosure.id, edge));
    });
}

void reference_card(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, const Enclosure& enclosure) {
    ui.titled_card(tr("Reference Point", "Point de référence"), [&] {
        gui::ui_hint_label(ui, tr("The point of the front that the microphone faces at 0°; the correction turns the "
                                  "measurements about it.",
                                  "Le point de la face avant que le micro vise à 0°\u00a0; la correction fait "
                                  "tourner les mesures autour de lui."));
        if (!std::holds_alternative<project::Parallelepiped>(enclosure.shape)) {
            gui::ui_hint_label(ui, tr("On a sphere, its pole.", "Sur une sphère, son pôle."));
            return;
        }
        double u_mm = enclosure.reference_u_mm;
        double v_mm = enclosure.reference_v_mm;
        bool changed = false;
        ui.form_grid("reference_grid", [&](gui::Form& form) {
            const gui::FieldOptions place = millimetres(limits::face_position_mm);
            changed |= form.number(tr("Right of the centre:", "À droite du centre\u00a0:"), u_mm, place).changed;
            changed |= form.number(tr("Above the centre:", "Au-dessus du centre\u00a0:"), v_mm, place).changed;
        });
        if (changed)
            editing.report(app::set_reference_point(editing.project, enclosure.id, u_mm, v_mm));
        const Status aimable = app::check_aim_driver(editing.project, enclosure.id, driver);
        const bool aimed = enclosure.aim_driver == editing.project.drivers()[driver].uid;
        const std::string why_not =
            aimed     ? std::string(tr("It follows this driver already.", "Il suit déjà ce haut-parleur."))
            : aimable ? std::string()
                      : aimable.error();
        ui.row([&] {
            if (gui::button(ui, tr("Aim at this driver", "Viser ce haut-parleur"), {.enabled = why_not.empty()})
                    .on_hover_help(tr("The reference point follows the centre of this driver's cones on the front.",
                                      "Le point de référence suit le centre des membranes avant de ce haut-parleur."),
                                   enclosure_anchor)
                    .disabled_tooltip(why_not))
                editing.report(app::aim_reference_at_driver(editing.project, enclosure.id, driver));
            if (enclosure.aim_driver)
                gui::ui_hint_label(ui, tr("Follows a driver's cones", "Suit les membranes d'un haut-parleur"));
        });
    });
}

/// Where the rotation correction placed the axis of a plane whose pose gives none.
void placed_axis_row(gui::Form& form, std::span<const engine::PlacedAxis> placed, MeasurementAxis plane) {
    const acoustics::Plane wanted =
        plane == MeasurementAxis::Vertical ? acoustics::Plane::Vertical : acoustics::Plane::Horizontal;
    const auto axis = std::ranges::find(placed, wanted, &engine::PlacedAxis::plane);
    if (axis == placed.end())
        return;
    form.label(tr("Axis from the times of flight:", "Axe d'après les temps de vol\u00a0:"));
    const app::Toward beside = wanted == acoustics::Plane::Vertical ? app::Toward::Up : app::Toward::Right;
    gui::ui_hint_label(form.ui(), app::offset_words(axis->depth_mm, app::Toward::Back) + ", " +
                                      app::offset_words(axis->lateral_mm, beside))
        .on_hover_help(tr("The pose gives no axis: the rotation correction found it from the times of flight of the "
                          "enclosure's measurements, all its drivers together, and rebuilds them about the reference "
                          "point.",
                          "La pose ne donne pas d'axe\u00a0: la correction de rotation l'a trouvé d'après les temps "
                          "de vol des mesures de l'enceinte, tous ses haut-parleurs ensemble, et les reconstruit "
                          "autour du point de référence."),
                       enclosure_anchor);
}

/// The axes that the correction of a driver placed, and the corrections and measurements that they were found for.
struct PlacedAxes {
    std::pair<std::string, std::vector<std::uint64_t>> found_for;
    std::vector<engine::PlacedAxis> axes;
};

/// The axes that the correction of the driver places with the other drivers of its enclosure, found again only when the
/// correction or the measurements of one of them change.
std::span<const engine::PlacedAxis> placed_axes(gui::Ui& ui, const project::Project& project, std::size_t driver) {
    const std::span<const project::Driver> drivers = project.drivers();
    if (driver >= drivers.size())
        return {};
    // Only the drivers of its enclosure turned with it.
    std::vector<acoustics::RotationField> rotations(drivers.size());
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i].enclosure_id == drivers[driver].enclosure_id)
            rotations[i] = acoustics::build_rotation_field(project.speaker_geometry, drivers[i]);
    std::pair<std::string, std::vector<std::uint64_t>> key;
    for (const std::size_t i : engine::drivers_turning_together(drivers, rotations, driver)) {
        key.first += rotations[i].summary() + '\n';
        key.second.push_back(drivers[i].init_fs);
        for (const project::OffAxisMeasurement& measurement : drivers[i].measurements)
            key.second.push_back(measurement.windowed_ir.serial());
    }
    PlacedAxes& placed = ui.memory<PlacedAxes>("enclosure_placed_axes");
    if (key != placed.found_for) {
        placed.axes =
            engine::placed_turntable_axes(engine::turntable_axes(drivers, rotations)[driver], rotations[driver]);
        placed.found_for = std::move(key);
    }
    return placed.axes;
}

/// One plane's pose; the horizontal one may have its microphone on the floor.
void pose_rows(gui::Form& form, const GeometryEditing& editing, const Enclosure& enclosure, MeasurementAxis plane,
               std::span<const engine::PlacedAxis> placed) {
    const bool vertical = plane == MeasurementAxis::Vertical;
    MeasurementPose pose = vertical ? enclosure.vertical : enclosure.horizontal;
    bool changed = false;
    if (vertical) {
        changed |= form.choice(tr("Measured:", "Mesuré\u00a0:"), pose.source, pose_sources).changed;
        if (pose.source == project::PoseSource::Turntable)
            changed |= form.choice(tr("Lying on:", "Couchée sur\u00a0:"), pose.lying_on, lying_sides)
                           .on_hover_help(tr("The flank that lies on the table while the vertical plane is measured.",
                                             "Le flanc posé sur le plateau pendant la mesure du plan vertical."),
                                          enclosure_anchor)
                           .changed;
    }
    if (!vertical || pose.source == project::PoseSource::Turntable) {
        const gui::FieldOptions offset = millimetres(limits::axis_offset_mm);
        changed |=
            form.number(tr("Axis behind the front:", "Axe derrière la face avant\u00a0:"), pose.axis_depth_mm, offset)
                .on_hover_help(tr("How far the turntable's axis lies behind the centre of the front.",
                                  "À quelle distance l'axe du plateau se trouve derrière le centre de la "
                                  "face avant."),
                               enclosure_anchor)
                .changed;
        changed |= form.number(vertical ? tr("Axis above the centre:", "Axe au-dessus du centre\u00a0:")
                                        : tr("Axis right of the centre:", "Axe à droite du centre\u00a0:"),
                               pose.axis_lateral_mm, offset)
                       .changed;
        placed_axis_row(form, placed, plane);
        changed |= form.number(tr("Microphone distance:", "Distance du micro\u00a0:"), pose.mic_distance_mm,
                               millimetres(limits::mic_distance_mm))
                       .on_hover_help(tr("From the reference point to the microphone at 0°.",
                                         "Du point de référence au micro à 0°."),
                                      enclosure_anchor)
                       .changed;
    }
    if (!vertical) {
        const bool allowed = app::check_measurement_pose(plane, {.mic_on_floor = true}, enclosure.floor_mm).has_value();
        form.label(tr("Microphone on the floor:", "Micro au sol\u00a0:"));
        form.ui().enabled_if(allowed || pose.mic_on_floor, [&] {
            changed |= gui::toggle_switch(form.ui(), pose.mic_on_floor)
                           .on_hover_help(tr("The microphone lay on the floor, the enclosure standing above it.",
                                             "Le micro était posé au sol, l'enceinte au-dessus."),
                                          enclosure_anchor)
                           .disabled_tooltip(tr("Give the floor's height first.", "Donnez d'abord la hauteur du sol."))
                           .changed;
        });
    }
    if (changed)
        editing.report(app::set_measurement_pose(editing.project, enclosure.id, plane, pose));
}

void turntable_card(gui::Ui& ui, const GeometryEditing& editing, const Enclosure& enclosure,
                    std::span<const engine::PlacedAxis> placed) {
    ui.titled_card(tr("On the Turntable", "Sur le plateau"), [&] {
        for (const MeasurementAxis plane : {MeasurementAxis::Horizontal, MeasurementAxis::Vertical}) {
            const bool horizontal = plane == MeasurementAxis::Horizontal;
            gui::small_accent_label(ui, horizontal ? tr("Horizontal plane", "Plan horizontal")
                                                   : tr("Vertical plane", "Plan vertical"));
            ui.form_grid(horizontal ? "horizontal_pose_grid" : "vertical_pose_grid",
                         [&](gui::Form& form) { pose_rows(form, editing, enclosure, plane, placed); });
            ui.separator();
        }
        ui.form_grid("floor_grid", [&](gui::Form& form) {
            bool above_floor = enclosure.floor_mm.has_value();
            double floor_mm = enclosure.floor_mm.value_or(0.0);
            bool changed = form.toggle(tr("Above a floor:", "Au-dessus d'un sol\u00a0:"), above_floor)
                               .on_hover_help(tr("Measured standing above a floor, not in free space.",
                                                 "Mesurée debout au-dessus d'un sol, pas en espace libre."),
                                              enclosure_anchor)
                               .changed;
            if (above_floor)
                changed |=
                    form.number(tr("Floor height:", "Hauteur du sol\u00a0:"), floor_mm, millimetres(limits::floor_mm))
                        .on_hover_help(tr("How high its bottom stood above the floor.",
                                          "La hauteur de son fond au-dessus du sol."),
                                       enclosure_anchor)
                        .changed;
            if (changed)
                editing.report(app::set_floor(editing.project, enclosure.id,
                                              above_floor ? std::optional(floor_mm) : std::nullopt));
            bool correct = enclosure.correct_rotation;
            if (form.toggle(tr("Correct the rotation centre:", "Corriger le centre de rotation\u00a0:"), correct)
                    .on_hover_help(tr("Rebuild the off-axis measurements as if the enclosure had turned about its "
                                      "reference point. Off, the table's axis is taken to pass through the reference "
                                      "point, and the calculation distance alone carries the measurements.",
                                      "Reconstruire les mesures hors axe comme si l'enceinte avait tourné autour de "
                                      "son point de référence. Désactivée, l'axe du plateau est pris comme passant "
                                      "par le point de référence, et la distance de calcul seule déplace les "
                                      "mesures."),
                                   enclosure_anchor)
                    .changed)
                editing.report(app::set_correct_rotation(editing.project, enclosure.id, correct));
            system_rows(form, editing, enclosure);
        });
    });
}

const std::vector<acoustics::ListeningPointWarning>& listening_warnings(const project::Project& project,
                                                                        EnclosureEditorState& state) {
    const project::SpeakerGeometry& geometry = project.speaker_geometry;
    if (state.warned_geometry != geometry) {
        state.warnings = acoustics::listening_point_warnings(geometry);
        state.warned_geometry = geometry;
    }
    return state.warnings;
}

void listening_warning(gui::Ui& ui, const acoustics::ListeningPointWarning& warning) {
    const bool horizontal = warning.plane == acoustics::Plane::Horizontal;
    gui::callout_frame(ui, gui::StatusKind::Warning, [&] {
        ui.label(
            trf("Listening points inside {} ({} plane, {}° to {}°): from {:.0} mm on, the circle stays outside it.",
                "Points d'écoute dans {} (plan {}, de {}° à {}°)\u00a0: à partir de {:.0} mm, le cercle reste "
                "hors de l'enceinte.",
                warning.enclosure_name, horizontal ? tr("horizontal", "horizontal") : tr("vertical", "vertical"),
                warning.first_angle_deg, warning.last_angle_deg, warning.outside_from_mm));
    });
}

void calculation_distance_card(gui::Ui& ui, const GeometryEditing& editing, EnclosureEditorState& state) {
    ui.titled_card(tr("Calculation Distance", "Distance de calcul"), [&] {
        const std::optional<double> current = editing.project.speaker_geometry.calculation_distance_mm;
        ui.form_grid("calculation_distance_grid", [&](gui::Form& form) {
            bool set = current.has_value();
            double distance_mm = current.value_or(2000.0);
            bool changed = form.toggle(tr("At a distance of its own:", "À une distance propre\u00a0:"), set)
                               .on_hover_help(tr("Compute the curves on a circle of this radius about each "
                                                 "enclosure's reference point; off keeps the distance of the "
                                                 "measurements.",
                                                 "Calculer les courbes sur un cercle de ce rayon autour du point de "
                                                 "référence de chaque enceinte\u00a0; éteint garde la distance des "
                                                 "mesures."),
                                              distance_anchor)
                               .changed;
            if (set)
                changed |= form.number(tr("Distance:", "Distance\u00a0:"), distance_mm,
                                       millimetres(limits::calculation_distance_mm))
                               .changed;
            if (changed)
                editing.report(
                    app::set_calculation_distance(editing.project, set ? std::optional(distance_mm) : std::nullopt));
        });
        gui::ui_hint_label(ui, acoustics::calculation_distance_label(current));
        for (const acoustics::ListeningPointWarning& warning : listening_warnings(editing.project, state))
            listening_warning(ui, warning);
    });
}

} // namespace

bool GeometryEditing::report(const PhraseResult<project::Change>& edited) const {
    if (!edited) {
        toasts.error(edited.error());
        return false;
    }
    report(*edited);
    return true;
}

void enclosure_picker(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, EnclosureEditorState& state) {
    gui::caption_rule(ui, tr("Enclosure", "Enceinte"),
                      tr("The cabinet that the driver sits in, and how it stood on the turntable.",
                         "Le caisson où se trouve le haut-parleur, et comment il était posé sur le plateau."),
                      enclosure_anchor);
    const Enclosure* current = driver_enclosure(editing.project, driver);
    const std::optional<std::uint32_t> picked = current ? std::optional(current->id) : std::nullopt;
    // A copy of the list, and the enclosure looked up again after it: an edit may add or remove enclosures.
    const std::vector<Enclosure> enclosures = editing.project.speaker_geometry.enclosures;
    ui.form_grid("enclosure_picker_grid", [&](gui::Form& form) {
        form.label(tr("Enclosures:", "Enceintes\u00a0:"));
        ui.column([&] {
            for (const Enclosure& enclosure : enclosures)
                ui.with_id(gui::Id("enclosure").at(enclosure.id),
                           [&] { enclosure_row(ui, editing, driver, enclosure, picked == enclosure.id); });
            if (gui::button(ui, tr("+ New enclosure", "+ Nouvelle enceinte"))
                    .on_hover_help(tr("A new enclosure, in which this driver is then mounted.",
                                      "Une nouvelle enceinte, dans laquelle ce haut-parleur est alors monté."),
                                   enclosure_anchor)) {
                const app::GeometryAdded added = app::add_enclosure(editing.project);
                editing.report(added.changed | app::mount_driver_in_enclosure(editing.project, driver, added.id));
            }
        });
        if (const Enclosure* named = driver_enclosure(editing.project, driver))
            name_row(form, editing, Enclosure(*named), state);
    });
}

void enclosure_editor(gui::Ui& ui, const GeometryEditing& editing, std::size_t driver, EnclosureEditorState& state) {
    const Enclosure* found = driver_enclosure(editing.project, driver);
    // A copy: an edit may move the enclosures in memory.
    const std::optional<Enclosure> enclosure = found ? std::optional(*found) : std::nullopt;
    ui.columns(2, [&](std::size_t column) {
        if (column == 0) {
            ui.titled_card([&] { enclosure_picker(ui, editing, driver, state); });
            if (enclosure) {
                cabinet_card(ui, editing, *enclosure);
                reference_card(ui, editing, driver, *enclosure);
            }
        } else if (enclosure) {
            turntable_card(ui, editing, *enclosure, placed_axes(ui, editing.project, driver));
            calculation_distance_card(ui, editing, state);
            radiator_editor(ui, editing, driver);
        }
    });
}

} // namespace korvel::ui
