#include "acoustics/geometry/measurement_frame.h"

#include "base/format.h"
#include "base/language.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double metres_per_mm = 1e-3;
constexpr double shortest_distance_mm = 1.0;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

Vec3 turned_about_vertical(const Vec3& v, double angle_rad) {
    const double c = std::cos(angle_rad);
    const double s = std::sin(angle_rad);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

Vec3 first_axis_of(Plane plane) {
    return plane == Plane::Horizontal ? Vec3{-1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
}

constexpr Vec3 forward{0.0, 0.0, 1.0};

/// The system's reference enclosure, when this one is another enclosure of a system.
const project::Enclosure* other_system_reference(const project::SpeakerGeometry& geometry,
                                                 const project::Enclosure& enclosure) {
    if (!geometry.system_reference || *geometry.system_reference == enclosure.id)
        return nullptr;
    return geometry.find_enclosure(*geometry.system_reference);
}

const project::MeasurementPose& pose_of(const project::Enclosure& enclosure, Plane plane) {
    return plane == Plane::Horizontal ? enclosure.horizontal : enclosure.vertical;
}

bool is_copy(const project::Enclosure& enclosure, Plane plane) {
    return plane == Plane::Vertical && enclosure.vertical.source == project::PoseSource::CopyOfHorizontal;
}

/// The pose whose microphone distance a plane was measured at.
const project::MeasurementPose& distance_pose(const project::Enclosure& enclosure, Plane plane) {
    return is_copy(enclosure, plane) ? enclosure.horizontal : pose_of(enclosure, plane);
}

/// Whether some whole-degree point of the listening circle lies inside the body.
bool circle_enters_body(const ReferenceFrame& frame, const project::EnclosureGeometry& shape) {
    for (int angle = -179; angle <= 180; ++angle)
        if (is_inside_enclosure(shape, frame.point_at(angle) * 1000.0))
            return true;
    return false;
}

} // namespace

Vec3 ReferenceFrame::point_at(double angle_deg) const {
    const double a = radians(angle_deg);
    return centre_m + (second_axis * std::cos(a) + first_axis * std::sin(a)) * radius_m;
}

ReferenceFrame enclosure_reference_frame(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                                         Plane plane) {
    const project::Enclosure* reference = other_system_reference(geometry, enclosure);
    const project::Enclosure& measured = reference ? *reference : enclosure;
    ReferenceFrame frame{
        .centre_m = enclosure_reference_point(enclosure) * metres_per_mm,
        .first_axis = first_axis_of(plane),
        .second_axis = forward,
        .mic_distance_m =
            std::max(distance_pose(measured, plane).mic_distance_mm, shortest_distance_mm) * metres_per_mm,
    };
    if (reference) {
        frame.centre_m =
            system_to_enclosure_point(geometry, enclosure, enclosure_reference_point(*reference)) * metres_per_mm;
        const double yaw = -radians(enclosure.placement.yaw_deg);
        frame.first_axis = turned_about_vertical(frame.first_axis, yaw);
        frame.second_axis = turned_about_vertical(frame.second_axis, yaw);
    }
    frame.radius_m = geometry.calculation_distance_mm
                         ? std::max(*geometry.calculation_distance_mm, shortest_distance_mm) * metres_per_mm
                         : frame.mic_distance_m;
    return frame;
}

MeasurementFrame driver_measurement_frame(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                                          Plane plane, const Vec3& aim_m) {
    MeasurementFrame frame{
        .copy_of_horizontal = is_copy(enclosure, plane),
        .first_axis = first_axis_of(plane),
        .second_axis = forward,
        .aim_m = aim_m,
        .reference = enclosure_reference_frame(geometry, enclosure, plane),
        .calculation_distance_set = geometry.calculation_distance_mm.has_value(),
    };
    if (!frame.copy_of_horizontal) {
        const project::MeasurementPose& pose = pose_of(enclosure, plane);
        frame.axis_m = *polar_axis_point(enclosure, plane == Plane::Vertical) * metres_per_mm;
        Vec3 microphone =
            enclosure_reference_point(enclosure) + Vec3{0.0, 0.0, std::max(pose.mic_distance_mm, shortest_distance_mm)};
        if (plane == Plane::Horizontal && pose.mic_on_floor)
            microphone.y = enclosure_bottom_mm(enclosure.shape) - enclosure.floor_mm.value_or(0.0);
        frame.microphone_m = microphone * metres_per_mm;
    }
    const bool system_member_without_distance =
        other_system_reference(geometry, enclosure) && !frame.calculation_distance_set;
    frame.heard_from_far = frame.copy_of_horizontal || system_member_without_distance ||
                           circle_enters_body(frame.reference, enclosure.shape);
    return frame;
}

Vec3 rotated_source_position(const MeasurementFrame& frame, double angle_deg) {
    if (frame.copy_of_horizontal)
        return frame.reference.point_at(angle_deg);
    const Vec3 offset = frame.microphone_m - frame.axis_m;
    const double along = dot(offset, frame.second_axis);
    const double across = dot(offset, frame.first_axis);
    const Vec3 rest = offset - frame.second_axis * along - frame.first_axis * across;
    const double a = radians(angle_deg);
    const double c = std::cos(a);
    const double s = std::sin(a);
    return frame.axis_m + rest + frame.second_axis * (along * c - across * s) +
           frame.first_axis * (along * s + across * c);
}

std::optional<Vec3> driver_mic_position(const project::SpeakerGeometry& geometry, std::uint32_t enclosure_id,
                                        double horizontal_deg, double vertical_deg) {
    const project::Enclosure* enclosure = geometry.find_enclosure(enclosure_id);
    if (!enclosure || (horizontal_deg != 0.0 && vertical_deg != 0.0))
        return std::nullopt;
    const bool horizontal = vertical_deg == 0.0 || is_copy(*enclosure, Plane::Vertical);
    const Plane plane = horizontal ? Plane::Horizontal : Plane::Vertical;
    const double angle = vertical_deg == 0.0 ? horizontal_deg : vertical_deg;
    const Vec3 aim = enclosure_reference_point(*enclosure) * metres_per_mm;
    return rotated_source_position(driver_measurement_frame(geometry, *enclosure, plane, aim), angle) * 1000.0;
}

std::string calculation_distance_label(std::optional<double> calculation_distance_mm) {
    if (!calculation_distance_mm)
        return tr("Calculation distance: as measured", "Distance de calcul\u00a0: celle des mesures");
    return user_format("{}{:.0} mm", tr("Calculation distance: ", "Distance de calcul\u00a0: "),
                       *calculation_distance_mm);
}

} // namespace korvel::acoustics
