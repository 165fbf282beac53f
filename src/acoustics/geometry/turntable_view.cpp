#include "acoustics/geometry/turntable_view.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double unknown_driver_radius_mm = 30.0;
constexpr double unknown_port_radius_mm = 20.0;

/// A quarter turn about z that lays the enclosure on a flank.
Vec3 laid(Lying lying, const Vec3& p) {
    switch (lying) {
    case Lying::Upright: return p;
    case Lying::LeftSide: return {-p.y, p.x, p.z};
    case Lying::RightSide: return {p.y, -p.x, p.z};
    }
    return p;
}

Vec3 turned(double angle_deg, const Vec3& p) {
    const double a = angle_deg * std::numbers::pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {p.x * c + p.z * s, p.y, p.z * c - p.x * s};
}

RadiatorMarker moved(const RadiatorMarker& marker, const auto& point, const auto& direction) {
    RadiatorMarker result{.point_mm = point(marker.point_mm),
                          .normal = direction(marker.point_mm, marker.normal),
                          .radius_mm = marker.radius_mm};
    if (marker.corners_mm) {
        result.corners_mm.emplace();
        for (std::size_t k = 0; k < 4; ++k)
            (*result.corners_mm)[k] = point((*marker.corners_mm)[k]);
    }
    return result;
}

} // namespace

Lying lying_of(const project::MeasurementPose& pose, bool vertical_plane) {
    if (!vertical_plane)
        return Lying::Upright;
    return pose.lying_on == project::LyingSide::Right ? Lying::RightSide : Lying::LeftSide;
}

Vec3 to_turntable_view(const TurntableView& view, const Vec3& point_mm) {
    return turned(view.table_angle_deg, laid(view.lying, point_mm) - laid(view.lying, view.axis_mm));
}

Vec3 direction_in_turntable_view(const TurntableView& view, const Vec3& direction) {
    return turned(view.table_angle_deg, laid(view.lying, direction));
}

std::optional<RadiatorMarker> radiator_marker(const project::Radiator& radiator,
                                              const project::EnclosureGeometry& shape) {
    const std::optional<Vec3> point = element_point_on_enclosure(radiator.position, shape);
    const std::optional<Vec3> normal = element_normal_on_enclosure(radiator.position, shape);
    if (!point || !normal)
        return std::nullopt;
    double radius_mm = piston_radius_mm(radiator.sd_cm2);
    if (radius_mm <= 0.0)
        radius_mm =
            radiator.kind == project::NearFieldElementKind::Driver ? unknown_driver_radius_mm : unknown_port_radius_mm;
    return RadiatorMarker{.point_mm = *point,
                          .normal = *normal,
                          .radius_mm = radius_mm,
                          .corners_mm = radiator_rectangle_corners(radiator, shape)};
}

std::optional<RadiatorMarker> radiator_in_turntable_view(const project::Radiator& radiator,
                                                         const project::EnclosureGeometry& shape,
                                                         const TurntableView& view) {
    const std::optional<RadiatorMarker> marker = radiator_marker(radiator, shape);
    if (!marker)
        return std::nullopt;
    return moved(
        *marker, [&](const Vec3& p) { return to_turntable_view(view, p); },
        [&](const Vec3&, const Vec3& n) { return direction_in_turntable_view(view, n); });
}

std::optional<RadiatorMarker> radiator_in_other_enclosure_view(const project::SpeakerGeometry& geometry,
                                                               const project::Enclosure& other,
                                                               const project::Enclosure& viewed,
                                                               const project::Radiator& radiator,
                                                               const TurntableView& view) {
    const std::optional<RadiatorMarker> marker = radiator_marker(radiator, other.shape);
    if (!marker)
        return std::nullopt;
    const auto carried = [&](const Vec3& p) {
        return system_to_enclosure_point(geometry, viewed, enclosure_to_system_point(geometry, other, p));
    };
    return moved(
        *marker, [&](const Vec3& p) { return to_turntable_view(view, carried(p)); },
        [&](const Vec3& p, const Vec3& n) { return direction_in_turntable_view(view, carried(p + n) - carried(p)); });
}

} // namespace korvel::acoustics
