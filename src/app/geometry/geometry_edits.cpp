#include "app/geometry/geometry_edits.h"

#include "acoustics/geometry/enclosure_frame.h"
#include "app/names.h"
#include "base/contract.h"
#include "base/format.h"
#include "base/language.h"
#include "base/unicode.h"
#include "engine/jobs/measurement_rebuilder.h"
#include "project/enclosures.h"

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using project::Enclosure;
using project::Radiator;

project::SpeakerGeometry& geometry_of(project::Project& project) {
    return project.speaker_geometry;
}

Enclosure& enclosure_of(project::Project& project, std::uint32_t id) {
    Enclosure* enclosure = geometry_of(project).find_enclosure(id);
    require(enclosure != nullptr, "an edit of an enclosure that does not exist");
    return *enclosure;
}

project::Driver& driver_of(project::Project& project, std::size_t driver) {
    require(driver < project.drivers().size(), "a geometry edit of a driver that is not in use");
    return project.speakers[driver];
}

using project::Change;

/// Changes one enclosure and follows the change through.
template <class Edit>
Change edit_enclosure(project::Project& project, std::uint32_t id, Edit&& edit) {
    std::forward<Edit>(edit)(enclosure_of(project, id));
    return refresh_after_geometry_change(project);
}

/// Changes a driver's radiators and follows the change through. They are the enclosure's geometry, but the
/// measurements read them only through their rotation correction: an edit that leaves it as it was (a radiator added
/// with no place or area yet) leaves the measurements, and a splice applied to them, as they are.
template <class Edit>
Change edit_radiators(project::Project& project, Edit&& edit) {
    const std::vector<std::string> rotations_before = engine::rotation_fingerprints(project);
    std::forward<Edit>(edit)();
    return refresh_after_geometry_change(project, rotations_before);
}

std::vector<Radiator>::iterator find_radiator(std::vector<Radiator>& radiators, std::uint32_t id) {
    return std::ranges::find(radiators, id, &Radiator::id);
}

/// A cone at the point that the microphone faces, for a driver that is mounted without any radiator.
Radiator cone_at_reference(project::SpeakerGeometry& geometry, const Enclosure& enclosure) {
    return {.id = geometry.take_id(),
            .position = project::OnFace{.face = project::EnclosureFace::Front,
                                        .u_mm = enclosure.reference_u_mm,
                                        .v_mm = enclosure.reference_v_mm}};
}

/// Deletes the enclosures in which no driver in use sits, and a system reference that went with them.
void drop_unused_enclosures(project::Project& project) {
    project::SpeakerGeometry& geometry = project.speaker_geometry;
    std::erase_if(geometry.enclosures,
                  [&](const Enclosure& enclosure) { return drivers_in_enclosure(project, enclosure.id).empty(); });
    if (geometry.system_reference && !geometry.find_enclosure(*geometry.system_reference))
        geometry.system_reference.reset();
}

std::string_view face_name(project::EnclosureFace face) {
    switch (face) {
    case project::EnclosureFace::Front: return tr("front", "avant");
    case project::EnclosureFace::Back: return tr("back", "arrière");
    case project::EnclosureFace::Left: return tr("left", "gauche");
    case project::EnclosureFace::Right: return tr("right", "droite");
    case project::EnclosureFace::Top: return tr("top", "dessus");
    case project::EnclosureFace::Bottom: return tr("bottom", "dessous");
    }
    return {};
}

std::string radiator_name(const Radiator& radiator) {
    return radiator.label.empty() ? project::element_kind_label(radiator.kind) : radiator.label;
}

} // namespace

GeometryAdded add_enclosure(project::Project& project, project::Enclosure fields) {
    project::SpeakerGeometry& geometry = geometry_of(project);
    if (trim(fields.name).empty())
        fields.name = trf("Enclosure {}", "Enceinte {}", geometry.enclosures.size() + 1);
    else
        fields.name = std::string(trim(fields.name));
    fields.id = geometry.add_enclosure(fields.name);
    geometry.enclosures.back() = std::move(fields);
    const std::uint32_t id = geometry.enclosures.back().id;
    return {.id = id, .changed = refresh_after_geometry_change(project)};
}

PhraseResult<Change> rename_enclosure(project::Project& project, std::uint32_t id, std::string_view name) {
    const std::string_view trimmed = trim(name);
    if (trimmed.empty())
        return fail(Phrase("name: not empty.", "Le nom ne peut pas être vide."));
    Result<std::string> checked = checked_name(trimmed);
    if (!checked)
        return fail(checked_in_both_languages([&] { return checked_name(trimmed); }).error());
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.name = std::move(*checked); });
}

std::vector<std::size_t> drivers_in_enclosure(const project::Project& project, std::uint32_t id) {
    std::vector<std::size_t> drivers;
    const std::span<const project::Driver> in_use = project.drivers();
    for (std::size_t index = 0; index < in_use.size(); ++index) {
        if (in_use[index].enclosure_id == id)
            drivers.push_back(index);
    }
    return drivers;
}

PhraseResult<Change> remove_enclosure(project::Project& project, std::uint32_t id) {
    const std::vector<std::size_t> blocking = drivers_in_enclosure(project, id);
    if (!blocking.empty()) {
        const Phrase names = in_both_languages([&] {
            std::vector<std::string> each;
            for (std::size_t driver : blocking)
                each.push_back(project::driver_display_name(project, driver));
            return join(each, ", ");
        });
        return fail(phrase("{} sit in it: mount them in another enclosure first.",
                           "{} y sont montés\u00a0: montez-les d'abord dans une autre enceinte.", names));
    }
    if (std::erase_if(project.speaker_geometry.enclosures, [&](const Enclosure& e) { return e.id == id; }) == 0)
        return fail(Phrase("No such enclosure.", "Cette enceinte n'existe pas."));
    return refresh_after_geometry_change(project);
}

Change set_enclosure_shape(project::Project& project, std::uint32_t id, const project::EnclosureGeometry& shape) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.shape = shape; });
}

Change set_baffle_edge(project::Project& project, std::uint32_t id, const project::BaffleEdgeTreatment& edge) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.baffle_edge = edge; });
}

Change set_reference_point(project::Project& project, std::uint32_t id, double u_mm, double v_mm) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) {
        enclosure.reference_u_mm = u_mm;
        enclosure.reference_v_mm = v_mm;
        enclosure.aim_driver.reset();
    });
}

Status check_aim_driver(const project::Project& project, std::uint32_t enclosure_id, std::size_t driver,
                        bool mounted_with_the_edit) {
    const project::Driver& aimed = project.speakers.at(driver);
    const std::string name = project::driver_display_name(project, driver);
    if (!mounted_with_the_edit && aimed.enclosure_id != enclosure_id)
        return fail(trf("{} is not in this enclosure: the microphone can only be aimed at one of its drivers.",
                        "{} n'est pas dans cette enceinte\u00a0: le micro ne peut viser que l'un de ses HP.", name));
    if (!aimed.radiators.empty() && !project::points_centroid(aimed.radiators))
        return fail(trf("{} has no cone on the front: the microphone cannot be aimed at it.",
                        "{} n'a pas de membrane en façade\u00a0: le micro ne peut pas le viser.", name));
    return {};
}

PhraseResult<Change> aim_reference_at_driver(project::Project& project, std::uint32_t id, std::size_t driver) {
    if (PhraseStatus allowed = checked_in_both_languages([&] { return check_aim_driver(project, id, driver); });
        !allowed)
        return fail(allowed.error());
    const std::uint64_t uid = driver_of(project, driver).uid;
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.aim_driver = uid; });
}

Status check_measurement_pose(MeasurementAxis plane, const project::MeasurementPose& pose,
                              std::optional<double> floor_mm) {
    if (!pose.mic_on_floor)
        return {};
    if (plane == MeasurementAxis::Vertical)
        return fail(tr("vertical_pose.mic_on_floor: the microphone lies on the floor for the horizontal plane only.",
                       "Le micro ne repose sur le sol que pour le plan horizontal."));
    if (!floor_mm)
        return fail(tr("horizontal_pose.mic_on_floor needs floor_mm: how high the enclosure's bottom stood above the "
                       "floor (0 on it).",
                       "Le micro au sol demande la hauteur du bas de l'enceinte au-dessus du sol (0 posée dessus)."));
    return {};
}

PhraseResult<Change> set_measurement_pose(project::Project& project, std::uint32_t id, MeasurementAxis plane,
                                          const project::MeasurementPose& pose) {
    const std::optional<double> floor_mm = enclosure_of(project, id).floor_mm;
    if (PhraseStatus allowed = checked_in_both_languages([&] { return check_measurement_pose(plane, pose, floor_mm); });
        !allowed)
        return fail(allowed.error());
    return edit_enclosure(project, id, [&](Enclosure& enclosure) {
        (plane == MeasurementAxis::Horizontal ? enclosure.horizontal : enclosure.vertical) = pose;
    });
}

Change set_floor(project::Project& project, std::uint32_t id, std::optional<double> floor_mm) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) {
        enclosure.floor_mm = floor_mm;
        if (!floor_mm)
            enclosure.horizontal.mic_on_floor = false;
    });
}

Change set_correct_rotation(project::Project& project, std::uint32_t id, bool correct) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.correct_rotation = correct; });
}

Change set_placement(project::Project& project, std::uint32_t id, const project::Placement& placement) {
    return edit_enclosure(project, id, [&](Enclosure& enclosure) { enclosure.placement = placement; });
}

Change set_system_reference(project::Project& project, std::uint32_t id, bool reference) {
    std::optional<std::uint32_t>& system_reference = geometry_of(project).system_reference;
    return edit_enclosure(project, id, [&](const Enclosure&) {
        if (reference)
            system_reference = id;
        else if (system_reference == id)
            system_reference.reset();
    });
}

Change set_calculation_distance(project::Project& project, std::optional<double> distance_mm) {
    geometry_of(project).calculation_distance_mm = distance_mm;
    return refresh_after_geometry_change(project);
}

Change mount_driver_in_enclosure(project::Project& project, std::size_t driver, std::uint32_t id) {
    project::Driver& mounted = driver_of(project, driver);
    if (mounted.enclosure_id == id)
        return Change::None;
    mounted.enclosure_id = id;
    project::SpeakerGeometry& geometry = geometry_of(project);
    if (const Enclosure* enclosure = geometry.find_enclosure(id); enclosure && mounted.radiators.empty())
        mounted.radiators.push_back(cone_at_reference(geometry, *enclosure));
    drop_unused_enclosures(project);
    return refresh_after_geometry_change(project);
}

GeometryAdded add_radiator(project::Project& project, std::size_t driver, project::Radiator radiator) {
    const std::uint32_t id = radiator.id = geometry_of(project).take_id();
    return {.id = id, .changed = edit_radiators(project, [&] {
                          driver_of(project, driver).radiators.push_back(std::move(radiator));
                      })};
}

Status check_radiators_on_their_faces(const project::Project& project, std::size_t driver,
                                      std::span<const Radiator> radiators, std::optional<std::uint32_t> enclosure_id) {
    const Enclosure* enclosure = enclosure_id ? project.speaker_geometry.find_enclosure(*enclosure_id) : nullptr;
    if (!enclosure)
        return {};
    const auto misfit = std::ranges::find_if_not(radiators, [&](const Radiator& radiator) {
        return acoustics::radiator_fits_its_face(radiator, enclosure->shape);
    });
    if (misfit == radiators.end())
        return {};
    const std::string name = radiator_name(*misfit);
    const std::string driver_name = project::driver_display_name(project, driver);
    if (const auto* sphere = std::get_if<project::Sphere>(&enclosure->shape)) {
        if (!std::holds_alternative<project::OnSphere>(misfit->position))
            return fail(
                trf("{} of {} is placed on the face of a box, but {} is a sphere: place it again by its angles.",
                    "{} de {} est placé sur la face d'une caisse, mais {} est une sphère : placez-le à "
                    "nouveau par ses angles.",
                    name, driver_name, enclosure->name));
        return fail(trf("{} of {} is wider than the sphere {}, of radius {:.0} mm: make it smaller.",
                        "{} de {} est plus large que la sphère {}, de rayon {:.0} mm : réduisez-le.", name, driver_name,
                        enclosure->name, sphere->radius_mm));
    }
    const auto& box = std::get<project::Parallelepiped>(enclosure->shape);
    const auto* on_face = std::get_if<project::OnFace>(&misfit->position);
    if (!on_face)
        return fail(trf("{} of {} is placed on a sphere, but {} is a box: place it again on one of its faces.",
                        "{} de {} est placé sur une sphère, mais {} est une caisse : placez-le à nouveau sur "
                        "l'une de ses faces.",
                        name, driver_name, enclosure->name));
    const auto [width_mm, height_mm] = acoustics::box_face_size_mm(box, on_face->face);
    return fail(trf("{} of {} does not fit on the {} face of {}, {:.0} × {:.0} mm: move it toward the middle of the "
                    "face or make it smaller.",
                    "{} de {} ne tient pas sur la face {} de {}, {:.0} × {:.0} mm : rapprochez-le du milieu de la face "
                    "ou réduisez-le.",
                    name, driver_name, face_name(on_face->face), enclosure->name, width_mm, height_mm));
}

PhraseResult<Change> change_radiator(project::Project& project, std::size_t driver, const project::Radiator& radiator) {
    std::vector<Radiator>& radiators = driver_of(project, driver).radiators;
    const auto found = find_radiator(radiators, radiator.id);
    if (found == radiators.end())
        return fail(phrase("{} has no radiator {}.", "{} n'a pas de radiateur {}.",
                           project::driver_display_phrase(project, driver), radiator.id));
    if (found->kind != radiator.kind)
        return fail(Phrase("A radiator keeps its kind: remove it and add another.",
                           "Un radiateur garde son type\u00a0: supprimez-le et ajoutez-en un autre."));
    const std::optional<std::uint32_t> enclosure_id = driver_of(project, driver).enclosure_id;
    if (PhraseStatus fits = checked_in_both_languages(
            [&] { return check_radiators_on_their_faces(project, driver, std::span(&radiator, 1), enclosure_id); });
        !fits)
        return fail(fits.error());
    return edit_radiators(project, [&] { *found = radiator; });
}

Change remove_radiator(project::Project& project, std::size_t driver, std::uint32_t radiator_id) {
    std::vector<Radiator>& radiators = driver_of(project, driver).radiators;
    if (std::ranges::none_of(radiators, [&](const Radiator& r) { return r.id == radiator_id; }))
        return Change::None;
    return edit_radiators(project,
                          [&] { std::erase_if(radiators, [&](const Radiator& r) { return r.id == radiator_id; }); });
}

Change set_radiators(project::Project& project, std::size_t driver, std::vector<project::Radiator> radiators) {
    for (Radiator& radiator : radiators) {
        if (radiator.id == 0)
            radiator.id = geometry_of(project).take_id();
    }
    return edit_radiators(project, [&] { driver_of(project, driver).radiators = std::move(radiators); });
}

Change set_timing_rebuilt(project::Project& project, std::size_t driver, bool rebuilt) {
    driver_of(project, driver).timing_rebuilt = rebuilt;
    return refresh_after_geometry_change(project);
}

Change place_drivers_without_enclosure(project::Project& project) {
    return project::assign_drivers_to_enclosures(project) ? refresh_after_geometry_change(project) : Change::None;
}

Change refresh_after_geometry_change(project::Project& project) {
    project::assign_drivers_to_enclosures(project);
    project::resolve_splice_geometries(project);
    return Change::Geometry | Change::Measurements | project::stale_results(project.drivers());
}

Change refresh_after_geometry_change(project::Project& project, const std::vector<std::string>& rotations_before) {
    project::assign_drivers_to_enclosures(project);
    project::resolve_splice_geometries(project);
    const Change geometry = Change::Geometry | project::stale_results(project.drivers());
    return engine::rotation_fingerprints(project) == rotations_before ? geometry : geometry | Change::Measurements;
}

} // namespace korvel::app
