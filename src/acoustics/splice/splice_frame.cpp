#include "acoustics/splice/splice_frame.h"

#include "acoustics/geometry/measurement_frame.h"
#include "base/overloaded.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

Vec3 reference_point(const project::EnclosureGeometry& shape, double u_mm, double v_mm) {
    return std::visit(Overloaded{
                          [&](const project::Parallelepiped& box) {
                              const double tilt = radians(box.baffle_tilt_deg.value_or(0.0));
                              const double lean = radians(box.rhomboid_angle_deg.value_or(0.0));
                              return Vec3{u_mm + std::tan(lean) * box.depth_mm / 2.0, v_mm * std::cos(tilt),
                                          box.depth_mm / 2.0 - v_mm * std::sin(tilt)};
                          },
                          [](const project::Sphere& sphere) {
                              return Vec3{0.0, 0.0, sphere.radius_mm};
                          },
                          [](const project::HexahedronParams&) { return Vec3{}; },
                      },
                      shape);
}

/// The lowest point of an enclosure's body; 0 for a free six-sided cabinet.
double lowest_point_mm(const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [](const project::Parallelepiped& box) {
                              return -(box.height_mm / 2.0) *
                                     std::abs(std::cos(radians(box.baffle_tilt_deg.value_or(0.0))));
                          },
                          [](const project::Sphere& sphere) { return -sphere.radius_mm; },
                          [](const project::HexahedronParams&) { return 0.0; },
                      },
                      shape);
}

} // namespace

SpliceFrame measurement_frame(const project::SpliceProject& splice, const project::EnclosureGeometry& shape,
                              double horizontal_deg, double vertical_deg) {
    const auto& reference = splice.far_field_ref;
    const double distance_mm = reference ? reference->mic_distance_mm : 1000.0;
    SpliceFrame frame{.microphone = {},
                      .on_axis_microphone = {},
                      .reference_point = reference_point(shape, reference ? reference->on_axis_offset_u_mm : 0.0,
                                                         reference ? reference->on_axis_offset_v_mm : 0.0)};
    if (const auto& snapshot = splice.geometry_snapshot) {
        const auto microphone =
            driver_mic_position(snapshot->geometry, snapshot->enclosure_id, horizontal_deg, vertical_deg);
        const auto on_axis = driver_mic_position(snapshot->geometry, snapshot->enclosure_id, 0.0, 0.0);
        if (microphone && on_axis) {
            frame.microphone = *microphone;
            frame.on_axis_microphone = *on_axis;
            return frame;
        }
    }
    const double h = radians(horizontal_deg);
    const double v = radians(vertical_deg);
    frame.microphone =
        frame.reference_point + Vec3{-std::sin(h) * std::cos(v), std::sin(v), std::cos(h) * std::cos(v)} * distance_mm;
    frame.on_axis_microphone = frame.reference_point + Vec3{0.0, 0.0, distance_mm};
    return frame;
}

std::optional<double> splice_floor_plane_mm(const project::SpliceProject& splice) {
    if (!splice.geometry_snapshot)
        return std::nullopt;
    const auto* enclosure = splice.geometry_snapshot->geometry.find_enclosure(splice.geometry_snapshot->enclosure_id);
    if (!enclosure || !enclosure->floor_mm)
        return std::nullopt;
    return lowest_point_mm(enclosure->shape) - std::max(*enclosure->floor_mm, 0.0);
}

} // namespace korvel::acoustics
