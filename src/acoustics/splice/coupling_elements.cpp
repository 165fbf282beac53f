#include "acoustics/splice/coupling_elements.h"

#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/solve/solve_records.h"
#include "base/overloaded.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::NearFieldElement;
using project::OnFace;
using project::OnSphere;
using project::Parallelepiped;
using project::RectangleOpening;

constexpr double pi = std::numbers::pi;

double area_m2(const NearFieldElement& element) {
    return element.sd_cm2 * 1e-4;
}

double mic_distance_m(const NearFieldElement& element) {
    return std::max(element.mic_distance_mm, 0.0) * 0.001;
}

} // namespace

double slot_near_field_length(double a, double b, double z) {
    if (a <= 0.0 || b <= 0.0)
        return 0.0;
    const double t = std::sqrt(a * a + b * b + z * z);
    double sum = a * std::log((t + b) / std::hypot(z, a)) + b * std::log((t + a) / std::hypot(z, b));
    if (z > 0.0)
        sum -= z * std::atan(a * b / (z * t));
    return 4.0 / (2.0 * pi) * sum;
}

namespace {

Vec3 normalised(const Vec3& v) {
    const double l = length(v);
    return l < 1e-12 ? Vec3{} : v * (1.0 / l);
}

/// Whether the segment from p to q passes through the box; a point on a face counts as outside.
bool crosses_box(const BoxModel& box, const Vec3& p, const Vec3& q) {
    double entry = 0.0;
    double exit = 1.0;
    for (const auto& plane : box.planes) {
        const double alpha = dot(plane.normal, q - p);
        const double beta = dot(plane.normal, p - plane.point) + 1e-4;
        if (std::abs(alpha) < 1e-12) {
            if (beta >= 0.0)
                return false;
        } else {
            const double u = -beta / alpha;
            if (alpha < 0.0)
                entry = std::max(entry, u);
            else
                exit = std::min(exit, u);
        }
        if (entry >= exit)
            return false;
    }
    return exit - entry > 1e-9;
}

} // namespace

Vec3 box_face_normal(const Parallelepiped& box, EnclosureFace face) {
    return box_face_frame(box, face, 0.0, 0.0).normal;
}

std::pair<Vec3, Vec3> box_face_axes(const Parallelepiped& box, EnclosureFace face) {
    const FaceFrame frame = box_face_frame(box, face, 0.0, 0.0);
    return {frame.u_axis, frame.v_axis};
}

double baffle_tilt_rad(const project::EnclosureGeometry& shape) {
    const auto* box = std::get_if<Parallelepiped>(&shape);
    return box && box->baffle_tilt_deg ? *box->baffle_tilt_deg * pi / 180.0 : 0.0;
}

bool is_slot(const NearFieldElement& element, const std::optional<project::EnclosureGeometry>& shape) {
    return std::holds_alternative<RectangleOpening>(element.opening) &&
           std::holds_alternative<OnFace>(element.position.value_or(OnSphere{})) && shape &&
           std::holds_alternative<Parallelepiped>(*shape);
}

double element_piston_radius_m(const NearFieldElement& element) {
    if (const auto* slot = std::get_if<RectangleOpening>(&element.opening))
        return std::max(std::hypot(slot->width_mm, slot->height_mm) / 2000.0, 1e-6);
    return std::sqrt(area_m2(element) / pi);
}

double element_top_frequency_hz(const NearFieldElement& element) {
    return 1.5 * sound_speed_m_s / (2.0 * pi * element_piston_radius_m(element));
}

double near_field_length(const NearFieldElement& element, const std::optional<project::EnclosureGeometry>& shape) {
    const double z = mic_distance_m(element);
    if (is_slot(element, shape)) {
        const auto& slot = std::get<RectangleOpening>(element.opening);
        return slot_near_field_length(slot.width_mm * 0.0005, slot.height_mm * 0.0005, z);
    }
    const double a = std::sqrt(std::max(area_m2(element), 0.0) / pi);
    return std::sqrt(a * a + z * z) - z;
}

double cap_depth_boost_db(const NearFieldElement& element) {
    const double depth = element.apex_depth_mm;
    if (!std::holds_alternative<project::RoundOpening>(element.opening) ||
        element.kind == project::NearFieldElementKind::Vent || element.sd_cm2 <= 0.0 || !std::isfinite(depth) ||
        depth <= 0.0)
        return 0.0;
    const double a = std::sqrt(area_m2(element) / pi);
    const double d = mic_distance_m(element);
    const double h = depth / 1000.0;
    return (std::min(d / a, 0.5) * 3.5 + 6.0) * std::min(h / a, 0.8);
}

CapFactors cap_factors(const NearFieldElement& element) {
    const double boost = cap_depth_boost_db(element);
    if (boost == 0.0)
        return {};
    return {.gain = std::pow(10.0, boost / 20.0), .lag = std::pow(10.0, -boost / 20.0)};
}

double near_field_lag(const NearFieldElement& element, const std::optional<project::EnclosureGeometry>& shape) {
    const double area = area_m2(element);
    if (area <= 0.0)
        return 0.0;
    const double l = near_field_length(element, shape);
    if (!(l > 0.0))
        return 0.0;
    return area / (2.0 * pi * sound_speed_m_s * l) * std::pow(10.0, -cap_depth_boost_db(element) / 20.0);
}

std::vector<QuadraturePoint> element_quadrature_points(const Vec3& centre_mm, const Vec3& normal,
                                                       const ElementOutline& outline) {
    if (const auto* slot = std::get_if<SlotOutline>(&outline)) {
        const double a = slot->half_width_mm;
        const double b = slot->half_height_mm;
        if (std::hypot(a, b) >= 10.0) {
            const double longer = std::max(a, b);
            const auto count = [&](double side) {
                return std::clamp(static_cast<int>(std::round(6.0 * side / longer)), 1, 6);
            };
            const int nu = count(a);
            const int nv = count(b);
            std::vector<QuadraturePoint> points;
            for (int i = 0; i < nu; ++i) {
                for (int k = 0; k < nv; ++k) {
                    const double u = a * (2.0 * (i + 0.5) / nu - 1.0);
                    const double v = b * (2.0 * (k + 0.5) / nv - 1.0);
                    points.push_back({centre_mm + slot->u_axis * u + slot->v_axis * v, 1.0 / (nu * nv)});
                }
            }
            return points;
        }
    } else if (const double radius = std::get<double>(outline); radius >= 10.0) {
        const Vec3 n = normalised(normal);
        const Vec3 q = std::abs(n.y) < 0.9 ? Vec3{0.0, 1.0, 0.0} : Vec3{1.0, 0.0, 0.0};
        const Vec3 e1 = normalised(cross(n, q));
        const Vec3 e2 = normalised(cross(n, e1));
        const std::array rings{radius / 6.0, radius / 2.0, 5.0 * radius / 6.0};
        const double total = 6.0 * (rings[0] + rings[1] + rings[2]);
        std::vector<QuadraturePoint> points;
        for (const double rho : rings) {
            for (int i = 0; i < 6; ++i) {
                const double angle = i * pi / 3.0;
                points.push_back({centre_mm + (e1 * std::cos(angle) + e2 * std::sin(angle)) * rho, rho / total});
            }
        }
        return points;
    }
    return {{centre_mm, 1.0}};
}

std::optional<CouplingElement> prepare_coupling_element(const NearFieldElement& element,
                                                        const std::optional<project::EnclosureGeometry>& shape,
                                                        std::size_t reference_rate) {
    if (element.working_capture.empty() || element.sample_rate != reference_rate || !(element.sd_cm2 > 0.0) ||
        !element.position || !shape)
        return std::nullopt;
    const auto* on_face = std::get_if<OnFace>(&*element.position);
    const auto* box = std::get_if<Parallelepiped>(&*shape);
    if (on_face && !box)
        return std::nullopt;
    const auto point_mm = element_point_on_enclosure(*element.position, *shape);
    if (!point_mm)
        return std::nullopt;

    Vec3 normal;
    if (on_face) {
        normal = box_face_normal(*box, on_face->face);
    } else {
        const auto& on_sphere = std::get<OnSphere>(*element.position);
        const double theta = on_sphere.theta_deg * pi / 180.0;
        const double phi = on_sphere.phi_deg * pi / 180.0;
        normal = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    }

    const double area = area_m2(element);
    ElementOutline outline = std::sqrt(area / pi) * 1000.0;
    if (is_slot(element, shape)) {
        const auto& slot = std::get<RectangleOpening>(element.opening);
        const auto [u, v] = box_face_axes(*box, on_face->face);
        outline = SlotOutline{slot.width_mm * 0.5, slot.height_mm * 0.5, u, v};
    }

    double face_radius = 0.1;
    if (on_face) {
        const auto [e, f] = [&]() -> std::pair<double, double> {
            switch (on_face->face) {
            case EnclosureFace::Front:
            case EnclosureFace::Back: return {box->width_mm / 2, box->height_mm / 2};
            case EnclosureFace::Left:
            case EnclosureFace::Right: return {box->depth_mm / 2, box->height_mm / 2};
            case EnclosureFace::Top:
            case EnclosureFace::Bottom: return {box->width_mm / 2, box->depth_mm / 2};
            }
            return {0.0, 0.0};
        }();
        face_radius = std::sqrt(4.0 * e * f * 1e-6 / pi);
    } else if (const auto* sphere = std::get_if<project::Sphere>(&*shape)) {
        face_radius = sphere->radius_mm * 0.001;
    }

    CouplingElement out{.element_index = 0,
                        .points = element_quadrature_points(*point_mm, normal, outline),
                        .centre = *point_mm * 0.001,
                        .normal = normal,
                        .face_radius = std::max(face_radius, 0.001),
                        .own_transfer = near_field_length(element, shape) / std::max(area, 1e-12),
                        .lag = 0.0,
                        .mic_point = {}};
    for (auto& point : out.points)
        point.point = point.point * 0.001;
    out.mic_point = out.centre + normal * mic_distance_m(element);
    return out;
}

std::optional<BoxModel> box_model(const std::optional<project::EnclosureGeometry>& shape) {
    const auto* box = shape ? std::get_if<Parallelepiped>(&*shape) : nullptr;
    if (!box)
        return std::nullopt;
    const double w = box->width_mm / 2 * 0.001;
    const double h = box->height_mm / 2 * 0.001;
    const double d = box->depth_mm / 2 * 0.001;
    const double s = box->rhomboid_angle_deg ? std::tan(*box->rhomboid_angle_deg * pi / 180.0) * d : 0.0;
    const double t = baffle_tilt_rad(*shape);
    BoxModel model;
    for (std::size_t i = 0; i < 8; ++i) {
        const double sx = i & 1 ? 1.0 : -1.0;
        const double sy = i & 2 ? 1.0 : -1.0;
        const double sz = i & 4 ? 1.0 : -1.0;
        model.corners[i] = {sx * w + sz * s, sy * h * std::cos(t), sz * d - sy * h * std::sin(t)};
    }
    const std::array<Vec3, 6> points{Vec3{s, 0.0, d},
                                     Vec3{-s, 0.0, -d},
                                     Vec3{-w, 0.0, 0.0},
                                     Vec3{w, 0.0, 0.0},
                                     Vec3{0.0, h * std::cos(t), -h * std::sin(t)},
                                     Vec3{0.0, -h * std::cos(t), h * std::sin(t)}};
    for (std::size_t f = 0; f < 6; ++f)
        model.planes[f] = {points[f], box_face_normal(*box, static_cast<EnclosureFace>(f))};
    return model;
}

double shortest_path_round_box(const BoxModel& box, const Vec3& source, const Vec3& mic) {
    const double straight = length(mic - source);
    if (!crosses_box(box, source, mic))
        return straight;

    constexpr int steps = 40;
    struct Candidate {
        Vec3 point;
        std::optional<double> from_source;
        std::optional<double> from_mic;
    };
    std::vector<Candidate> candidates;
    for (std::size_t a = 0; a < 8; ++a) {
        for (std::size_t bit = 1; bit < 8; bit <<= 1) {
            const std::size_t b = a | bit;
            if (b == a)
                continue;
            for (int i = 0; i <= steps; ++i) {
                const Vec3 p = box.corners[a] + (box.corners[b] - box.corners[a]) * (static_cast<double>(i) / steps);
                Candidate c{p, {}, {}};
                if (!crosses_box(box, source, p))
                    c.from_source = length(p - source);
                if (!crosses_box(box, mic, p))
                    c.from_mic = length(p - mic);
                candidates.push_back(c);
            }
        }
    }
    double best = std::numeric_limits<double>::infinity();
    for (const auto& first : candidates) {
        if (!first.from_source)
            continue;
        if (first.from_mic)
            best = std::min(best, *first.from_source + *first.from_mic);
        for (const auto& second : candidates) {
            if (!second.from_mic)
                continue;
            const double total = *first.from_source + length(second.point - first.point) + *second.from_mic;
            if (total < best && !crosses_box(box, first.point, second.point))
                best = total;
        }
    }
    return std::isfinite(best) ? best : straight;
}

PairPaths pair_paths(std::span<const CouplingElement> elements, const std::optional<BoxModel>& box,
                     const std::optional<project::EnclosureGeometry>& shape) {
    const std::size_t n = elements.size();
    PairPaths paths(n, std::vector<PairPath>(n));
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            if (c == r)
                continue;
            const Vec3& mic = elements[r].mic_point;
            const Vec3& centre = elements[c].centre;
            if (dot(mic - centre, elements[c].normal) > 0.0)
                continue;
            double path = length(mic - centre);
            if (box) {
                path = shortest_path_round_box(*box, centre, mic);
            } else if (const auto* sphere = shape ? std::get_if<project::Sphere>(&*shape) : nullptr) {
                const double radius = sphere->radius_mm * 0.001;
                const double cosine =
                    std::clamp(dot(mic, centre) / std::max(length(mic) * length(centre), 1e-12), -1.0, 1.0);
                path = std::abs(length(mic) - radius) + std::abs(length(centre) - radius) + radius * std::acos(cosine);
            }
            paths[r][c] = {.around = true, .path_length = path};
        }
    }
    return paths;
}

} // namespace korvel::acoustics
