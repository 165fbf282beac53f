#include "acoustics/geometry/listening_points.h"
#include "acoustics/rotation/rotation_field.h"
#include "acoustics/solve/solve_store.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/tools/driver_lookup.h"
#include "app/geometry/offset_words.h"
#include "base/overloaded.h"
#include "engine/rebuild/placed_axes.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using acoustics::Plane;

std::string shape_text(const project::EnclosureGeometry& shape) {
    return std::visit(
        Overloaded{
            [](const project::Sphere& sphere) { return sformat("sphere, radius {:.0} mm", sphere.radius_mm); },
            [](const project::Parallelepiped& box) {
                std::string text =
                    sformat("box {:.0} × {:.0} × {:.0} mm (W × H × D)", box.width_mm, box.height_mm, box.depth_mm);
                if (box.rhomboid_angle_deg)
                    sformat_to(text, ", rhomboid {:.1}°", *box.rhomboid_angle_deg);
                if (box.baffle_tilt_deg)
                    sformat_to(text, ", baffle tilted {:.1}°", *box.baffle_tilt_deg);
                return text;
            },
            [](const project::HexahedronParams&) { return std::string("hexahedron"); },
        },
        shape);
}

std::string edge_text(const project::BaffleEdgeTreatment& edge) {
    return std::visit(
        Overloaded{
            [](const project::SharpEdge&) { return std::string("sharp"); },
            [](const project::ChamferEdge& chamfer) {
                return sformat("chamfer {:.0} mm at {:.0}°", chamfer.depth_mm, chamfer.angle_deg);
            },
            [](const project::RoundEdge& round) { return sformat("rounded, radius {:.0} mm", round.radius_mm); },
        },
        edge);
}

std::string_view face_word(project::EnclosureFace face) {
    constexpr std::string_view words[] = {"front", "back", "left", "right", "top", "bottom"};
    return words[static_cast<std::size_t>(face)];
}

std::string_view kind_word(project::NearFieldElementKind kind) {
    constexpr std::string_view words[] = {"cone", "vent", "passive radiator"};
    return words[static_cast<std::size_t>(kind)];
}

bool mic_lay_on_floor(const project::Enclosure& enclosure) {
    return enclosure.floor_mm && enclosure.horizontal.mic_on_floor;
}

/// Why the boundary elements do not solve an enclosure, as the report says it.
std::string reason_text(const acoustics::EdgeModelReason& reason) {
    return std::visit(Overloaded{
                          [](const acoustics::NotABox&) { return std::string("a sphere"); },
                          [](const acoustics::Leaning&) { return std::string("a leaning or tilted box"); },
                          [](const acoustics::NoElement&) { return std::string("no cone placed with its Sd"); },
                          [](const acoustics::SidesAndTop&) {
                              return std::string("elements on both the sides and the top or bottom");
                          },
                          [](const acoustics::Layout& layout) { return layout.text; },
                      },
                      reason);
}

/// The notes of each plane's solves, horizontal first; none while nothing is to be solved.
std::vector<acoustics::EnclosureSolveStatus> enclosure_solve_statuses(const project::Enclosure& enclosure,
                                                                      std::span<const project::Driver> drivers) {
    std::vector<acoustics::EnclosureSolveStatus> notes;
    if (!enclosure.correct_rotation || !acoustics::boundary_elements_enabled)
        return notes;
    for (const Plane plane : {Plane::Horizontal, Plane::Vertical}) {
        if (plane == Plane::Vertical && enclosure.vertical.source == project::PoseSource::CopyOfHorizontal)
            continue;
        std::ranges::move(acoustics::rotation_solve_statuses(enclosure, drivers, plane), std::back_inserter(notes));
    }
    return notes;
}

std::string rotation_text(const project::Enclosure& enclosure, std::span<const project::Driver> drivers) {
    if (!enclosure.correct_rotation)
        return "off";
    std::string text;
    if (!acoustics::boundary_elements_enabled) {
        text = "on, a point source (the boundary elements are off: preference nearfield_boundary_elements)";
    } else {
        const std::vector<acoustics::EnclosureSolveStatus> notes = enclosure_solve_statuses(enclosure, drivers);
        const auto reason = std::ranges::find_if(
            notes, [](const auto& note) { return std::holds_alternative<acoustics::EdgeModel>(note); });
        const bool solving = std::ranges::any_of(
            notes, [](const auto& note) { return std::holds_alternative<acoustics::Solving>(note); });
        if (reason != notes.end())
            text = sformat("on, a point source: the boundary elements do not solve this enclosure ({})",
                           reason_text(std::get<acoustics::EdgeModel>(*reason).reason));
        else if (solving)
            text = "on, a point source until the enclosure is solved by boundary elements (being solved; its "
                   "measurements are rebuilt then)";
        else
            text = "on, by the enclosure solved by boundary elements below 1 kHz (a point source above)";
    }
    if (mic_lay_on_floor(enclosure))
        text += "; the targets in free space, the floor taken out of the measurements of drivers without a finalized "
                "splice (the microphone lay on it)";
    return text;
}

std::string floor_text(const project::Enclosure& enclosure) {
    if (!enclosure.floor_mm)
        return "not given (free space)";
    return sformat("its bottom {:.0} mm above it while measured standing, the far-field microphone {}: the splice "
                   "takes the floor out of the near-field captures and of the far-field measurement (the window may "
                   "run past its reflection) and works in free space: the wizard's curves and the spliced response "
                   "are anechoic",
                   *enclosure.floor_mm, enclosure.horizontal.mic_on_floor ? "on it" : "up");
}

std::string placement_line(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure) {
    if (geometry.system_reference == enclosure.id)
        return "- System reference\n";
    if (!geometry.system_reference || !geometry.find_enclosure(*geometry.system_reference))
        return {};
    const project::Placement& placement = enclosure.placement;
    return sformat("- Placed from the reference: {}, {}, {}, turned {:.1}°\n",
                   app::offset_words(placement.offset_mm[0], app::Toward::Right),
                   app::offset_words(placement.offset_mm[1], app::Toward::Up),
                   app::offset_words(placement.offset_mm[2], app::Toward::Front), placement.yaw_deg);
}

std::string aim_text(const project::Project& project, const project::Enclosure& enclosure) {
    if (!enclosure.aim_driver)
        return {};
    const std::span<const project::Driver> drivers = project.drivers();
    const auto aimed = std::ranges::find(drivers, *enclosure.aim_driver, &project::Driver::uid);
    if (aimed == drivers.end())
        return {};
    return sformat(", aimed at {} (follows its cones)",
                   driver_label(project, static_cast<std::size_t>(aimed - drivers.begin())));
}

/// The turntable axes that the rotation correction placed from the times of flight of the enclosure's drivers.
std::string placed_axes_text(std::span<const engine::PlacedAxis> placed) {
    std::vector<std::string> axes;
    for (const engine::PlacedAxis& axis : placed) {
        const bool vertical = axis.plane == Plane::Vertical;
        axes.push_back(
            sformat("{} {} the front, {} its centre", vertical ? "vertical" : "horizontal",
                    app::offset_words_from(axis.depth_mm, app::Toward::Back),
                    app::offset_words_from(axis.lateral_mm, vertical ? app::Toward::Up : app::Toward::Right)));
    }
    if (axes.empty())
        return {};
    return sformat(
        "; turntable axis placed from its enclosure's times of flight (the pose gives none; the measurements are "
        "rebuilt about the reference point): {}",
        join(axes, "; "));
}

/// The axes that each driver of the enclosure is turned about, by driver of the project.
std::vector<std::vector<engine::PlacedAxis>> placed_axes_of(const project::Project& project,
                                                            const project::Enclosure& enclosure) {
    const std::span<const project::Driver> drivers = project.drivers();
    std::vector<acoustics::RotationField> rotations(drivers.size());
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i].enclosure_id == enclosure.id)
            rotations[i] = acoustics::build_rotation_field(project.speaker_geometry, drivers[i]);
    const std::vector<acoustics::EstimatedAxes> axes = engine::turntable_axes(drivers, rotations);
    std::vector<std::vector<engine::PlacedAxis>> placed;
    for (std::size_t i = 0; i < drivers.size(); ++i)
        placed.push_back(engine::placed_turntable_axes(axes[i], rotations[i]));
    return placed;
}

std::string driver_lines(const project::Project& project, const project::Enclosure& enclosure) {
    std::string lines;
    const std::span<const project::Driver> drivers = project.drivers();
    const std::vector<std::vector<engine::PlacedAxis>> placed = placed_axes_of(project, enclosure);
    for (std::size_t index = 0; index < drivers.size(); ++index) {
        const project::Driver& driver = drivers[index];
        if (driver.enclosure_id != enclosure.id)
            continue;
        std::vector<std::string> radiators;
        for (const project::Radiator& radiator : driver.radiators)
            radiators.push_back(describe_radiator(radiator));
        sformat_to(lines, "- Driver {} {}: {}{}{}\n", index + 1, driver_label(project, index),
                   radiators.empty() ? std::string("no radiator") : join(radiators, "; "),
                   driver.timing_rebuilt ? " (timing rebuilt)" : "", placed_axes_text(placed[index]));
    }
    return lines;
}

std::string enclosure_section(const project::Project& project, const project::Enclosure& enclosure) {
    std::string text = sformat("\n### Enclosure {} \"{}\"\n", enclosure.id, enclosure.name);
    text += placement_line(project.speaker_geometry, enclosure);
    sformat_to(text, "- Shape: {}; front edges {}\n", shape_text(enclosure.shape), edge_text(enclosure.baffle_edge));
    sformat_to(text, "- Reference point (the microphone's 0°): {} and {} the front's centre{}\n",
               app::offset_words_from(enclosure.reference_u_mm, app::Toward::Right),
               app::offset_words_from(enclosure.reference_v_mm, app::Toward::Up), aim_text(project, enclosure));
    sformat_to(text, "- Rotation correction: {}\n", rotation_text(enclosure, project.drivers()));
    sformat_to(text, "- Floor: {}\n", floor_text(enclosure));
    sformat_to(text, "- Horizontal: {}\n", describe_pose(enclosure.horizontal, false));
    sformat_to(text, "- Vertical: {}\n", describe_pose(enclosure.vertical, true));
    return text + driver_lines(project, enclosure);
}

} // namespace

Status ensure_loudspeaker_geometry(const project::Project& project) {
    if (project.is_room_calibration())
        return fail("In Room Calibration mode, each measurement is a listening position: the enclosure geometry does "
                    "not apply.");
    return {};
}

std::string describe_pose(const project::MeasurementPose& pose, bool vertical_plane) {
    if (vertical_plane && pose.source == project::PoseSource::CopyOfHorizontal)
        return "copies of the horizontal measurements";
    std::string text;
    if (vertical_plane)
        sformat_to(text, "lying on its {} flank, ", pose.lying_on == project::LyingSide::Left ? "left" : "right");
    sformat_to(text, "turntable axis {} the front, {} the front's centre, microphone at {:.0} mm",
               app::offset_words_from(pose.axis_depth_mm, app::Toward::Back),
               app::offset_words_from(pose.axis_lateral_mm, vertical_plane ? app::Toward::Up : app::Toward::Right),
               pose.mic_distance_mm);
    if (!vertical_plane && pose.mic_on_floor)
        text += " along the floor from the front face (the microphone on the floor)";
    return text;
}

std::string describe_radiator(const project::Radiator& radiator) {
    std::string text = sformat("radiator {} ({}", radiator.id, kind_word(radiator.kind));
    if (!radiator.label.empty())
        sformat_to(text, " \"{}\"", radiator.label);
    text += "): ";
    text += std::visit(Overloaded{
                           [](const project::OnFace& on_face) {
                               return sformat("{} face, u {:.0} mm, v {:.0} mm", face_word(on_face.face), on_face.u_mm,
                                              on_face.v_mm);
                           },
                           [](const project::OnSphere& on_sphere) {
                               return sformat("on the sphere, {:.0}° off axis, {:.0}° around it", on_sphere.theta_deg,
                                              on_sphere.phi_deg);
                           },
                       },
                       radiator.position);
    if (const auto* slot = std::get_if<project::RectangleOpening>(&radiator.opening))
        sformat_to(text, ", slot {:.0} × {:.0} mm ({:.0} cm²)", slot->width_mm, slot->height_mm, radiator.sd_cm2);
    else if (radiator.sd_cm2 > 0.0)
        sformat_to(text, ", Sd {:.0} cm²", radiator.sd_cm2);
    return text;
}

std::string describe_geometry(const project::Project& project) {
    const project::SpeakerGeometry& geometry = project.speaker_geometry;
    std::string text = "## Geometry\n\n";
    sformat_to(text, "Calculation distance: {}.\n",
               geometry.calculation_distance_mm
                   ? sformat("{:.0} mm (results rebuilt as heard from there)", *geometry.calculation_distance_mm)
                   : std::string("off (each enclosure's measurement distance)"));
    for (const acoustics::ListeningPointWarning& warning : acoustics::listening_point_warnings(geometry))
        sformat_to(text,
                   "Warning: listening points inside {} ({} plane, {}° to {}°): from {:.0} mm on, the circle stays "
                   "outside it.\n",
                   warning.enclosure_name, warning.plane == Plane::Horizontal ? "horizontal" : "vertical",
                   warning.first_angle_deg, warning.last_angle_deg, warning.outside_from_mm);
    for (const project::Enclosure& enclosure : geometry.enclosures)
        text += enclosure_section(project, enclosure);
    if (geometry.enclosures.empty())
        text += "\nNo enclosure yet.\n";
    text += "\nFrames: mm; on the front and back faces u is across (to the right seen from the front), v up from the "
            "face's centre; on the sides u runs along the side, v up; on the top and bottom u across, v toward the "
            "back.";
    return text;
}

ToolOutcome get_geometry(const GeometryToolCall& call) {
    if (const Status applies = ensure_loudspeaker_geometry(call.slice.project); !applies)
        return fail(applies.error());
    return describe_geometry(call.slice.project);
}

} // namespace korvel::agent
