#include "acoustics/rotation/rotation_field.h"

#include "acoustics/solve/solve_store.h"
#include "base/format.h"
#include "project/splice.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::NearFieldElementKind;

std::string point_text(const Vec3& p) {
    return sformat("({}, {}, {})", p.x, p.y, p.z);
}

/// The driver's cones placed on the enclosure with their areas.
std::vector<RotationCone> cones_of(const project::Enclosure& enclosure, const project::DriverSettings& driver) {
    std::vector<RotationCone> cones;
    for (const project::Radiator& radiator : driver.radiators) {
        if (radiator.kind != NearFieldElementKind::Driver || !(radiator.sd_cm2 > 0.0))
            continue;
        if (const auto point = element_point_on_enclosure(radiator.position, enclosure.shape))
            cones.push_back({radiator.id, *point, radiator.sd_cm2});
    }
    return cones;
}

Vec3 centre_of(std::span<const RotationCone> cones) {
    Vec3 sum;
    double weight = 0.0;
    for (const RotationCone& cone : cones)
        sum = sum + cone.centre_mm * cone.weight, weight += cone.weight;
    return sum * (1.0 / weight);
}

/// The solve of the driver's radiators on a straight box, in free space.
std::expected<EnclosureSolveDescription, EdgeModelReason> free_field_solve(const project::Enclosure& enclosure,
                                                                           const project::DriverSettings& driver) {
    const auto* box = std::get_if<project::Parallelepiped>(&enclosure.shape);
    const auto leans = [](const std::optional<double>& angle) { return angle && std::abs(*angle) > 1e-9; };
    if (!box)
        return std::unexpected(NotABox{});
    if (leans(box->rhomboid_angle_deg) || leans(box->baffle_tilt_deg))
        return std::unexpected(Leaning{});
    EnclosureSolveDescription description{.box_mm = {box->width_mm, box->height_mm, box->depth_mm}};
    bool has_cone = false;
    for (const project::Radiator& radiator : driver.radiators) {
        const auto source = radiator_source_geometry(enclosure.shape, radiator);
        if (!source || !(radiator.sd_cm2 > 0.0))
            continue;
        has_cone |= radiator.kind == NearFieldElementKind::Driver;
        SolveElement element{.index = radiator.id,
                             .centre_mm = source->point_mm,
                             .normal = source->normal,
                             .name =
                                 radiator.label.empty() ? project::element_kind_label(radiator.kind) : radiator.label};
        if (source->half_sides_m)
            element.shape = SolveRectangle{source->half_sides_m->first, source->half_sides_m->second, source->u_axis,
                                           source->v_axis};
        else
            element.shape = SolveDisk{source->radius_m};
        description.elements.push_back(element);
    }
    if (!has_cone)
        return std::unexpected(NoElement{});
    return description;
}

std::optional<EnclosureSolveDescription> solve_of(const project::Enclosure& enclosure,
                                                  const project::DriverSettings& driver) {
    auto description = free_field_solve(enclosure, driver);
    return description ? std::optional(std::move(*description)) : std::nullopt;
}

/// A solve once it is solved, asked for at once; nothing while the boundary elements are off.
SharedTransfer solved_transfer(const std::optional<EnclosureSolveDescription>& description) {
    if (!description || !boundary_elements_enabled)
        return nullptr;
    const EnclosureSolveStatus status = request_enclosure_solve(*description, true);
    const auto* solved = std::get_if<Solved>(&status);
    return solved ? solved->transfer : nullptr;
}

/// What the rebuild of a plane does besides carrying it to the listening circle.
enum class Turning : bool {
    AboutTheAxis,          ///< Corrects for the table's axis, by the solved enclosure where it is solved.
    AboutTheReferencePoint ///< Takes the table as having turned about the reference point: the distance alone.
};

RotationPlane plane_of(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                       const project::DriverSettings& driver, Plane plane, Turning turning) {
    const Vec3 reference_mm = enclosure_reference_point(enclosure);
    RotationPlane rotation{.frame = driver_measurement_frame(geometry, enclosure, plane, reference_mm * 1e-3),
                           .cones = cones_of(enclosure, driver)};
    rotation.source_m = (rotation.cones.empty() ? reference_mm : centre_of(rotation.cones)) * 1e-3;
    if (turning == Turning::AboutTheReferencePoint) {
        if (!rotation.frame.copy_of_horizontal)
            rotation.frame.axis_m = rotation.frame.aim_m;
        return rotation;
    }
    const project::MeasurementPose& pose = plane == Plane::Horizontal ? enclosure.horizontal : enclosure.vertical;
    rotation.axis_described = pose.axis_depth_mm != 0.0 || pose.axis_lateral_mm != 0.0;
    rotation.solve = solve_of(enclosure, driver);
    rotation.field = solved_transfer(rotation.solve);
    rotation.floor_taken_out = plane == Plane::Horizontal && pose.mic_on_floor && enclosure.floor_mm.has_value();
    if (rotation.floor_taken_out && rotation.solve) {
        rotation.floor_solve = *rotation_solve_query(enclosure, driver, plane);
        rotation.floor_field = solved_transfer(rotation.floor_solve);
    }
    return rotation;
}

} // namespace

std::string RotationPlane::summary() const {
    const ReferenceFrame& circle = frame.reference;
    std::string text =
        sformat("axis {} microphone {} plane {} {} circle {} {} {} {} source {} described {}", point_text(frame.axis_m),
                point_text(frame.microphone_m), point_text(frame.first_axis), point_text(frame.second_axis),
                point_text(circle.centre_m), circle.radius_m, point_text(circle.first_axis),
                point_text(circle.second_axis), point_text(source_m), axis_described);
    for (const RotationCone& cone : cones)
        sformat_to(text, " cone {} {} {}", cone.element_index, point_text(cone.centre_mm), cone.weight);
    if (field)
        sformat_to(text, " solved {:016x}", solve_id(*solve));
    if (floor_taken_out)
        text += " floor taken out";
    if (floor_field)
        sformat_to(text, " over the floor {:016x}", solve_id(*floor_solve));
    return text;
}

std::string RotationField::summary() const {
    return sformat("horizontal {} vertical {}", horizontal ? horizontal->summary() : std::string("none"),
                   vertical ? vertical->summary() : std::string("none"));
}

bool RotationField::places_an_axis() const {
    const auto places = [](const std::optional<RotationPlane>& plane) {
        return plane && !plane->axis_described && !plane->frame.copy_of_horizontal;
    };
    return places(horizontal) || places(vertical);
}

std::expected<EnclosureSolveDescription, EdgeModelReason>
rotation_solve_query(const project::Enclosure& enclosure, const project::DriverSettings& driver, Plane plane) {
    auto description = free_field_solve(enclosure, driver);
    if (description && plane == Plane::Horizontal && enclosure.horizontal.mic_on_floor)
        description->floor_mm = enclosure.floor_mm;
    return description;
}

std::vector<EnclosureSolveStatus> rotation_solve_statuses(const project::Enclosure& enclosure,
                                                          std::span<const project::Driver> drivers, Plane plane) {
    std::vector<EnclosureSolveStatus> statuses;
    for (const project::Driver& driver : drivers) {
        if (driver.enclosure_id != enclosure.id)
            continue;
        const auto description = rotation_solve_query(enclosure, driver, plane);
        if (!description)
            statuses.emplace_back(EdgeModel{description.error()});
        else if (!boundary_elements_enabled)
            statuses.emplace_back(SolveOff{});
        else
            statuses.push_back(request_enclosure_solve(*description, true));
    }
    return statuses;
}

RotationField build_rotation_field(const project::SpeakerGeometry& geometry, const project::DriverSettings& driver) {
    RotationField field;
    const project::Enclosure* enclosure = driver.enclosure_id ? geometry.find_enclosure(*driver.enclosure_id) : nullptr;
    if (!enclosure || (!enclosure->correct_rotation && !geometry.calculation_distance_mm))
        return field;
    const Turning turning = enclosure->correct_rotation ? Turning::AboutTheAxis : Turning::AboutTheReferencePoint;
    field.horizontal = plane_of(geometry, *enclosure, driver, Plane::Horizontal, turning);
    if (enclosure->vertical.source != project::PoseSource::CopyOfHorizontal)
        field.vertical = plane_of(geometry, *enclosure, driver, Plane::Vertical, turning);
    return field;
}

} // namespace korvel::acoustics
