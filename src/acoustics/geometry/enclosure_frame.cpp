#include "acoustics/geometry/enclosure_frame.h"

#include "base/overloaded.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::Parallelepiped;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

/// The half sizes, the shear of the lean and the tilt of a box.
struct BoxShape {
    double hw, hh, hd, shear, cos_lean, sin_lean, cos_tilt, sin_tilt;

    explicit BoxShape(const Parallelepiped& box)
        : hw(box.width_mm / 2.0), hh(box.height_mm / 2.0), hd(box.depth_mm / 2.0),
          shear(hd * std::tan(radians(box.rhomboid_angle_deg.value_or(0.0)))),
          cos_lean(std::cos(radians(box.rhomboid_angle_deg.value_or(0.0)))),
          sin_lean(std::sin(radians(box.rhomboid_angle_deg.value_or(0.0)))),
          cos_tilt(std::cos(radians(box.baffle_tilt_deg.value_or(0.0)))),
          sin_tilt(std::sin(radians(box.baffle_tilt_deg.value_or(0.0)))) {}

    /// Corner `index`: bit 0 the +x side, bit 1 the top, bit 2 the front.
    Vec3 corner(int index) const {
        const double side = (index & 1) ? hw : -hw;
        const double up = (index & 2) ? 1.0 : -1.0;
        const double front = (index & 4) ? 1.0 : -1.0;
        return {side + front * shear, up * hh * cos_tilt, front * hd - up * hh * sin_tilt};
    }
};

Vec3 rotate_about_vertical(const Vec3& point, double angle_rad) {
    const double c = std::cos(angle_rad);
    const double s = std::sin(angle_rad);
    return {point.x * c + point.z * s, point.y, -point.x * s + point.z * c};
}

const project::Enclosure* system_reference_of(const project::SpeakerGeometry& geometry,
                                              const project::Enclosure& enclosure) {
    if (!geometry.system_reference || *geometry.system_reference == enclosure.id)
        return nullptr;
    return geometry.find_enclosure(*geometry.system_reference);
}

} // namespace

Vec3 to_vec3(const project::Triple& triple) {
    return {triple[0], triple[1], triple[2]};
}

Vec3 box_corner(const Parallelepiped& box, int index) {
    return BoxShape(box).corner(index);
}

namespace {

/// A point of a side of a box, which slants with the lean: u runs along the slant, toward the front on the left and
/// toward the back on the right, so that both read from outside; v up the tilted edge.
FaceFrame box_side_frame(const BoxShape& b, double side, double u, double v) {
    const Vec3 along{side * -b.sin_lean, 0.0, side * -b.cos_lean};
    const Vec3 up{0.0, b.cos_tilt, -b.sin_tilt};
    const Vec3 centre{side * b.hw, 0.0, 0.0};
    const Vec3 outward = cross(along, up);
    return {centre + along * u + up * v, along, up, outward * (1.0 / length(outward))};
}

} // namespace

FaceFrame box_face_frame(const Parallelepiped& box, EnclosureFace face, double u, double v) {
    const BoxShape b(box);
    const double c = b.cos_tilt;
    const double n = b.sin_tilt;
    const Vec3 tilted_up{0.0, c, -n};
    switch (face) {
    case EnclosureFace::Front: return {{u + b.shear, v * c, b.hd - v * n}, {1, 0, 0}, tilted_up, {0, n, c}};
    case EnclosureFace::Back: return {{-u - b.shear, v * c, -b.hd - v * n}, {-1, 0, 0}, tilted_up, {0, -n, -c}};
    case EnclosureFace::Left: return box_side_frame(b, -1.0, u, v);
    case EnclosureFace::Right: return box_side_frame(b, 1.0, u, v);
    case EnclosureFace::Top: return {{u, b.hh * c, -v - b.hh * n}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    case EnclosureFace::Bottom: return {{u, -b.hh * c, v + b.hh * n}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    }
    return {};
}

namespace {

/// The point and normal of a position, when the shape fits it.
std::optional<std::pair<Vec3, Vec3>> placed(const project::ElementPosition& position,
                                            const project::EnclosureGeometry& shape) {
    if (const auto* on_face = std::get_if<project::OnFace>(&position)) {
        const auto* box = std::get_if<Parallelepiped>(&shape);
        if (!box)
            return std::nullopt;
        const FaceFrame frame = box_face_frame(*box, on_face->face, on_face->u_mm, on_face->v_mm);
        return std::pair{frame.point_mm, frame.normal};
    }
    const auto& on_sphere = std::get<project::OnSphere>(position);
    const auto* sphere = std::get_if<project::Sphere>(&shape);
    if (!sphere)
        return std::nullopt;
    const double theta = radians(on_sphere.theta_deg);
    const double phi = radians(on_sphere.phi_deg);
    const Vec3 normal{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    return std::pair{normal * sphere->radius_mm, normal};
}

} // namespace

std::optional<Vec3> element_point_on_enclosure(const project::ElementPosition& position,
                                               const project::EnclosureGeometry& shape) {
    if (const auto found = placed(position, shape))
        return found->first;
    return std::nullopt;
}

std::optional<Vec3> element_normal_on_enclosure(const project::ElementPosition& position,
                                                const project::EnclosureGeometry& shape) {
    if (const auto found = placed(position, shape))
        return found->second;
    return std::nullopt;
}

Vec3 enclosure_reference_point(const project::Enclosure& enclosure) {
    return std::visit(Overloaded{
                          [&](const Parallelepiped& box) {
                              return box_face_frame(box, EnclosureFace::Front, enclosure.reference_u_mm,
                                                    enclosure.reference_v_mm)
                                  .point_mm;
                          },
                          [](const project::Sphere& sphere) {
                              return Vec3{0.0, 0.0, sphere.radius_mm};
                          },
                          [](const project::HexahedronParams&) { return Vec3{}; },
                      },
                      enclosure.shape);
}

double enclosure_bottom_mm(const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [](const Parallelepiped& box) {
                              const BoxShape b(box);
                              return -b.hh * std::abs(b.cos_tilt);
                          },
                          [](const project::Sphere& sphere) { return -sphere.radius_mm; },
                          [](const project::HexahedronParams& hexahedron) {
                              double lowest = hexahedron.vertices_mm[0][1];
                              for (const auto& vertex : hexahedron.vertices_mm)
                                  lowest = std::min(lowest, vertex[1]);
                              return lowest;
                          },
                      },
                      shape);
}

std::optional<Vec3> polar_axis_point(const project::Enclosure& enclosure, bool vertical_plane) {
    const project::MeasurementPose& pose = vertical_plane ? enclosure.vertical : enclosure.horizontal;
    if (vertical_plane && pose.source == project::PoseSource::CopyOfHorizontal)
        return std::nullopt;
    const Vec3 centred_front = std::visit(Overloaded{
                                              [](const Parallelepiped& box) {
                                                  return Vec3{BoxShape(box).shear, 0.0, box.depth_mm / 2.0};
                                              },
                                              [](const project::Sphere& sphere) {
                                                  return Vec3{0.0, 0.0, sphere.radius_mm};
                                              },
                                              [](const project::HexahedronParams&) { return Vec3{}; },
                                          },
                                          enclosure.shape);
    const Vec3 beside = vertical_plane ? Vec3{0.0, pose.axis_lateral_mm, 0.0} : Vec3{pose.axis_lateral_mm, 0.0, 0.0};
    return centred_front + beside - Vec3{0.0, 0.0, pose.axis_depth_mm};
}

bool is_inside_enclosure(const project::EnclosureGeometry& shape, const Vec3& p) {
    return std::visit(Overloaded{
                          [&](const Parallelepiped& box) {
                              const BoxShape b(box);
                              if (b.hw <= 0.0 || b.hh <= 0.0 || b.hd <= 0.0)
                                  return false;
                              const double v = p.y / (b.hh * b.cos_tilt);
                              const double w = (p.z + b.hh * v * b.sin_tilt) / b.hd;
                              const double a = (p.x - b.shear * w) / b.hw;
                              return std::abs(v) < 1.0 && std::abs(w) < 1.0 && std::abs(a) < 1.0;
                          },
                          [&](const project::Sphere& sphere) { return length(p) < sphere.radius_mm; },
                          [](const project::HexahedronParams&) { return false; },
                      },
                      shape);
}

double piston_radius_mm(double sd_cm2) {
    return sd_cm2 > 0.0 ? std::sqrt(sd_cm2 * 100.0 / std::numbers::pi) : 0.0;
}

std::pair<double, double> box_face_size_mm(const Parallelepiped& box, EnclosureFace face) {
    switch (face) {
    case EnclosureFace::Front:
    case EnclosureFace::Back: return {box.width_mm, box.height_mm};
    case EnclosureFace::Left:
    case EnclosureFace::Right: return {box.depth_mm / BoxShape(box).cos_lean, box.height_mm};
    case EnclosureFace::Top:
    case EnclosureFace::Bottom: return {box.width_mm, box.depth_mm};
    }
    return {};
}

namespace {

/// A point of a face's plane in a flat frame of that plane: its (u, v) with the face's axes made square, in mm.
struct FaceChart {
    Vec3 origin, u_axis, v_axis;

    FaceChart(const Parallelepiped& box, EnclosureFace face)
        : origin(box_face_frame(box, face, 0.0, 0.0).point_mm),
          u_axis(box_face_frame(box, face, 1.0, 0.0).point_mm - origin),
          v_axis(box_face_frame(box, face, 0.0, 1.0).point_mm - origin) {}

    /// A face position (u, v), skewed where the box leans or tilts, in square coordinates.
    std::array<double, 2> square(double u, double v) const {
        const double uu = dot(u_axis, u_axis);
        const double uv = dot(u_axis, v_axis);
        const double vv = dot(v_axis, v_axis);
        const double along = std::sqrt(uu);
        return {u * along + v * uv / along, v * std::sqrt(std::max(vv - uv * uv / uu, 0.0))};
    }

    /// A point of space, taken onto the face's plane, in square coordinates.
    std::array<double, 2> square(const Vec3& point) const {
        const Vec3 d = point - origin;
        const double uu = dot(u_axis, u_axis);
        const double uv = dot(u_axis, v_axis);
        const double vv = dot(v_axis, v_axis);
        const double du = dot(u_axis, d);
        const double dv = dot(v_axis, d);
        const double det = uu * vv - uv * uv;
        return square((du * vv - dv * uv) / det, (dv * uu - du * uv) / det);
    }
};

/// The corners of a face of a box, by the bits of `box_corner`, in order around it.
std::array<int, 4> face_corners(EnclosureFace face) {
    switch (face) {
    case EnclosureFace::Front: return {4, 5, 7, 6};
    case EnclosureFace::Back: return {0, 2, 3, 1};
    case EnclosureFace::Left: return {0, 4, 6, 2};
    case EnclosureFace::Right: return {1, 3, 7, 5};
    case EnclosureFace::Top: return {2, 6, 7, 3};
    case EnclosureFace::Bottom: return {0, 1, 5, 4};
    }
    return {};
}

/// Whether a radiator's outline lies within its face of a box, which may lean or tilt: the face is a parallelogram
/// of the face's plane, the radiator a circle of its area or a slot along the face's axes.
bool fits_on_box_face(const project::Radiator& radiator, const project::OnFace& on_face, const Parallelepiped& box) {
    constexpr double slack_mm = 1e-6;
    const FaceChart chart(box, on_face.face);
    std::array<std::array<double, 2>, 4> outline{};
    const std::array<int, 4> corners = face_corners(on_face.face);
    for (std::size_t k = 0; k < corners.size(); ++k)
        outline[k] = chart.square(box_corner(box, corners[k]));
    // Signed distances from the face's edges, positive inward whichever way the corners turn.
    const double turn = [&] {
        double area = 0.0;
        for (std::size_t k = 0; k < outline.size(); ++k) {
            const auto& a = outline[k];
            const auto& b = outline[(k + 1) % outline.size()];
            area += a[0] * b[1] - b[0] * a[1];
        }
        return area < 0.0 ? -1.0 : 1.0;
    }();
    const auto inside_by = [&](std::array<double, 2> p) {
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < outline.size(); ++k) {
            const auto& a = outline[k];
            const auto& b = outline[(k + 1) % outline.size()];
            const double ex = b[0] - a[0];
            const double ey = b[1] - a[1];
            const double edge = std::hypot(ex, ey);
            if (edge > 0.0)
                least = std::min(least, turn * (ex * (p[1] - a[1]) - ey * (p[0] - a[0])) / edge);
        }
        return least;
    };
    const double u = on_face.u_mm;
    const double v = on_face.v_mm;
    if (const auto* slot = std::get_if<project::RectangleOpening>(&radiator.opening)) {
        const double a = slot->width_mm / 2.0;
        const double b = slot->height_mm / 2.0;
        return std::ranges::all_of(
            std::array{std::pair{a, b}, std::pair{-a, b}, std::pair{-a, -b}, std::pair{a, -b}},
            [&](auto corner) { return inside_by(chart.square(u + corner.first, v + corner.second)) >= -slack_mm; });
    }
    return inside_by(chart.square(u, v)) >= piston_radius_mm(radiator.sd_cm2) - slack_mm;
}

/// The radius of the smallest circle about a radiator's centre that holds its outline.
double outline_radius_mm(const project::Radiator& radiator) {
    if (const auto* slot = std::get_if<project::RectangleOpening>(&radiator.opening))
        return std::hypot(slot->width_mm, slot->height_mm) / 2.0;
    return piston_radius_mm(radiator.sd_cm2);
}

} // namespace

bool radiator_fits_its_face(const project::Radiator& radiator, const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [&](const Parallelepiped& box) {
                              const auto* on_face = std::get_if<project::OnFace>(&radiator.position);
                              return on_face && fits_on_box_face(radiator, *on_face, box);
                          },
                          [&](const project::Sphere& sphere) {
                              return std::holds_alternative<project::OnSphere>(radiator.position) &&
                                     outline_radius_mm(radiator) <= sphere.radius_mm;
                          },
                          [](const project::HexahedronParams&) { return true; },
                      },
                      shape);
}

std::optional<SourceGeometry> radiator_source_geometry(const project::EnclosureGeometry& shape,
                                                       const project::Radiator& radiator) {
    const auto found = placed(radiator.position, shape);
    if (!found)
        return std::nullopt;
    SourceGeometry source{.point_mm = found->first, .normal = found->second, .position = radiator.position};
    const auto* on_face = std::get_if<project::OnFace>(&radiator.position);
    const auto* rectangle = std::get_if<project::RectangleOpening>(&radiator.opening);
    if (on_face && rectangle) {
        const FaceFrame frame =
            box_face_frame(std::get<Parallelepiped>(shape), on_face->face, on_face->u_mm, on_face->v_mm);
        source.half_sides_m = std::pair{rectangle->width_mm * 0.0005, rectangle->height_mm * 0.0005};
        source.u_axis = frame.u_axis;
        source.v_axis = frame.v_axis;
    } else {
        source.radius_m = piston_radius_mm(radiator.sd_cm2) / 1000.0;
    }
    return source;
}

std::optional<std::array<Vec3, 4>> radiator_rectangle_corners(const project::Radiator& radiator,
                                                              const project::EnclosureGeometry& shape) {
    const auto source = radiator_source_geometry(shape, radiator);
    if (!source || !source->half_sides_m)
        return std::nullopt;
    const Vec3 u = source->u_axis * (source->half_sides_m->first * 1000.0);
    const Vec3 v = source->v_axis * (source->half_sides_m->second * 1000.0);
    const Vec3& p = source->point_mm;
    return std::array{p + u + v, p - u + v, p - u - v, p + u - v};
}

std::vector<Segment> enclosure_wireframe(const project::EnclosureGeometry& shape) {
    std::vector<Segment> segments;
    if (const auto* box = std::get_if<Parallelepiped>(&shape)) {
        const BoxShape b(*box);
        static constexpr std::array<std::pair<int, int>, 12> edges{
            {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {4, 5}, {4, 6}, {5, 7}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
        for (const auto& [from, to] : edges)
            segments.emplace_back(b.corner(from), b.corner(to));
    } else if (const auto* sphere = std::get_if<project::Sphere>(&shape)) {
        constexpr int steps = 48;
        const double r = sphere->radius_mm;
        const auto circle = [&](auto point_at) {
            for (int k = 0; k < steps; ++k)
                segments.emplace_back(point_at(2.0 * std::numbers::pi * k / steps),
                                      point_at(2.0 * std::numbers::pi * (k + 1) / steps));
        };
        circle([&](double a) { return Vec3{r * std::cos(a), r * std::sin(a), 0.0}; });
        circle([&](double a) { return Vec3{r * std::cos(a), 0.0, r * std::sin(a)}; });
        circle([&](double a) { return Vec3{0.0, r * std::cos(a), r * std::sin(a)}; });
    }
    return segments;
}

Vec3 enclosure_to_system_point(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                               const Vec3& point) {
    const project::Enclosure* reference = system_reference_of(geometry, enclosure);
    if (!reference)
        return point;
    const Vec3 turned =
        rotate_about_vertical(point - enclosure_reference_point(enclosure), radians(enclosure.placement.yaw_deg));
    return turned + enclosure_reference_point(*reference) + to_vec3(enclosure.placement.offset_mm);
}

Vec3 system_to_enclosure_point(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                               const Vec3& point) {
    const project::Enclosure* reference = system_reference_of(geometry, enclosure);
    if (!reference)
        return point;
    const Vec3 local = point - enclosure_reference_point(*reference) - to_vec3(enclosure.placement.offset_mm);
    return rotate_about_vertical(local, -radians(enclosure.placement.yaw_deg)) + enclosure_reference_point(enclosure);
}

} // namespace korvel::acoustics
