#include "acoustics/splice/expected_arrivals.h"

#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/geometry/measurement_frame.h"
#include "acoustics/splice/application.h"
#include "acoustics/splice/first_reflection.h"
#include "base/hash.h"
#include "base/overloaded.h"
#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double sound_speed_mm_ms = 343.0;
constexpr double degrees = std::numbers::pi / 180.0;
constexpr double widest_angle_deg = 45.0;
constexpr double shortest_delay_ms = 0.1;
constexpr double least_reliable = 0.5;
constexpr double agreement_ms = 0.3;
constexpr double farthest_plane_mm = 100'000.0;
constexpr int bisection_steps = 80;

double radians(const std::optional<double>& angle_deg) {
    return angle_deg.value_or(0.0) * degrees;
}

/// The height of the floor under an enclosure standing `floor_mm` above it.
std::optional<double> floor_height_mm(const project::Enclosure& enclosure) {
    if (!enclosure.floor_mm)
        return std::nullopt;
    const double gap = std::max(*enclosure.floor_mm, 0.0);
    return std::visit(Overloaded{
                          [&](const project::Sphere& sphere) { return -sphere.radius_mm - gap; },
                          [&](const project::Parallelepiped& box) {
                              return -(box.height_mm / 2.0) * std::cos(radians(box.baffle_tilt_deg)) - gap;
                          },
                          [&](const project::HexahedronParams&) { return -gap; },
                      },
                      enclosure.shape);
}

/// The four corners of the front face, around it; none for a sphere.
std::optional<std::array<Vec3, 4>> front_corners(const project::EnclosureGeometry& shape) {
    return std::visit(Overloaded{
                          [](const project::Sphere&) -> std::optional<std::array<Vec3, 4>> { return std::nullopt; },
                          [](const project::Parallelepiped& box) -> std::optional<std::array<Vec3, 4>> {
                              const double w = box.width_mm / 2.0;
                              const double h = box.height_mm / 2.0;
                              const double d = box.depth_mm / 2.0;
                              const double lean = std::tan(radians(box.rhomboid_angle_deg)) * d;
                              const double tilt = radians(box.baffle_tilt_deg);
                              const double up = h * std::cos(tilt);
                              const double forward = h * std::sin(tilt);
                              return std::array<Vec3, 4>{
                                  Vec3{lean - w, -up, d + forward}, Vec3{lean + w, -up, d + forward},
                                  Vec3{lean + w, up, d - forward}, Vec3{lean - w, up, d - forward}};
                          },
                          [](const project::HexahedronParams& hexahedron) -> std::optional<std::array<Vec3, 4>> {
                              // The front face is the four corners nearest the front, taken around their centre.
                              std::array<Vec3, 8> vertices;
                              for (std::size_t i = 0; i < vertices.size(); ++i)
                                  vertices[i] = {hexahedron.vertices_mm[i][0], hexahedron.vertices_mm[i][1],
                                                 hexahedron.vertices_mm[i][2]};
                              std::ranges::sort(vertices, std::greater{}, &Vec3::z);
                              std::array<Vec3, 4> front{vertices[0], vertices[1], vertices[2], vertices[3]};
                              const Vec3 centre = (front[0] + front[1] + front[2] + front[3]) * 0.25;
                              std::ranges::sort(front, {}, [&](const Vec3& corner) {
                                  return std::atan2(corner.y - centre.y, corner.x - centre.x);
                              });
                              return front;
                          },
                      },
                      shape);
}

double coordinate(const Vec3& point, int axis) {
    return axis == 0 ? point.x : axis == 1 ? point.y : point.z;
}

/// The point mirrored in the plane across `axis` at `plane_mm`.
Vec3 mirrored(Vec3 point, int axis, double plane_mm) {
    double& value = axis == 0 ? point.x : axis == 1 ? point.y : point.z;
    value = 2.0 * plane_mm - value;
    return point;
}

/// How much later the reflection in that plane arrives than the direct sound.
double reflection_delay_ms(const Vec3& source, const Vec3& mic, int axis, double plane_mm) {
    return (length(mirrored(source, axis, plane_mm) - mic) - length(source - mic)) / sound_speed_mm_ms;
}

bool same_side(const Vec3& a, const Vec3& b, int axis, double plane_mm) {
    return (coordinate(a, axis) - plane_mm) * (coordinate(b, axis) - plane_mm) > 0.0;
}

/// The label of a driver in the finding's texts: its name, or its place in the project.
std::string pose_label(const project::Project& project, std::size_t index) {
    return std::string(trim(project::driver_display_name(project, index)));
}

std::optional<PoseGeometry> pose_geometry(const project::Project& project, const project::Driver& driver,
                                          const project::Enclosure& enclosure) {
    const auto mic = driver_mic_position(project.speaker_geometry, enclosure.id, 0.0, 0.0);
    if (!mic)
        return std::nullopt;
    return PoseGeometry{.floor_y_mm = floor_height_mm(enclosure),
                        .source_mm = enclosure_reference_point(enclosure, driver.radiators),
                        .mic_mm = *mic};
}

/// One source of a captured arrival, with the points it was heard between.
struct Observation {
    PoseGeometry pose;
    double arrival_ms = 0.0;
};

struct Item {
    std::optional<std::string> source;
    double arrival_ms = 0.0;
    double confidence = 0.0;
};

bool before(double a, double b) {
    return std::strong_order(a, b) < 0;
}

/// What one other driver's arrival predicts for this one: the planes across each axis that explain it, mirrored for
/// this driver, the one that the most other observations agree with.
double carried_arrival_ms(const PoseGeometry& self, std::span<const Observation> observations, std::size_t i) {
    const Observation& seen = observations[i];
    struct Candidate {
        double delay_ms;
        int support;
    };
    std::vector<Candidate> candidates;
    for (int axis = 0; axis < 3; ++axis) {
        for (const double direction : {-1.0, 1.0}) {
            if (axis == 1 && direction < 0.0 && seen.pose.floor_y_mm)
                continue;
            const double a = coordinate(seen.pose.source_mm, axis);
            const double b = coordinate(seen.pose.mic_mm, axis);
            double lo = direction < 0.0 ? std::min(a, b) : std::max(a, b);
            double hi = lo + direction * farthest_plane_mm;
            const auto delay_at = [&](double plane) {
                return reflection_delay_ms(seen.pose.source_mm, seen.pose.mic_mm, axis, plane);
            };
            if (!(delay_at(hi) >= seen.arrival_ms))
                continue;
            for (int step = 0; step < bisection_steps; ++step) {
                const double mid = (lo + hi) / 2.0;
                (delay_at(mid) < seen.arrival_ms ? lo : hi) = mid;
            }
            const double plane = (lo + hi) / 2.0;
            if (!same_side(self.source_mm, self.mic_mm, axis, plane))
                continue;
            const double delay = reflection_delay_ms(self.source_mm, self.mic_mm, axis, plane);
            if (!(delay > shortest_delay_ms))
                continue;
            int support = 0;
            for (std::size_t j = 0; j < observations.size(); ++j) {
                const Observation& other = observations[j];
                if (j == i || !same_side(other.pose.source_mm, other.pose.mic_mm, axis, plane))
                    continue;
                const double other_delay = reflection_delay_ms(other.pose.source_mm, other.pose.mic_mm, axis, plane);
                support += other_delay > shortest_delay_ms && std::abs(other_delay - other.arrival_ms) <= agreement_ms;
            }
            candidates.push_back({delay, support});
        }
    }
    if (candidates.empty())
        return seen.arrival_ms;
    const int best = std::ranges::max(candidates, {}, &Candidate::support).support;
    double arrival = best == 0 ? seen.arrival_ms : std::numeric_limits<double>::quiet_NaN();
    for (const Candidate& candidate : candidates) {
        if (candidate.support != best || std::isnan(candidate.delay_ms))
            continue;
        if (std::isnan(arrival) || candidate.delay_ms < arrival)
            arrival = candidate.delay_ms;
    }
    return arrival;
}

ExpectedArrivals from_captures(const Item& item, bool reliable, double own_time_ms) {
    return ExpectedArrivals{.kind = ExpectedArrivals::Kind::FromCaptures,
                            .arrival_ms = item.arrival_ms,
                            .source = item.source,
                            .confidence = item.confidence,
                            .reliable = reliable,
                            .agreeing = std::nullopt,
                            .own_time_ms = own_time_ms};
}

/// The earliest item of reliable confidence, the first of equals, or none.
const Item* earliest_reliable(std::span<const Item> items, std::optional<double> before_ms = std::nullopt) {
    const Item* earliest = nullptr;
    for (const Item& item : items) {
        if (!(item.confidence >= least_reliable) || (before_ms && !before(item.arrival_ms, *before_ms)))
            continue;
        if (!earliest || before(item.arrival_ms, earliest->arrival_ms))
            earliest = &item;
    }
    return earliest;
}

} // namespace

std::vector<Samples> far_field_measurement_list(const project::Driver& driver) {
    std::vector<Samples> list;
    if (driver.measurements.empty())
        return list;
    if (!driver.measurements.front().raw_spk_ir.empty())
        list.push_back(driver.measurements.front().raw_spk_ir);
    std::vector<std::pair<double, Samples>> around;
    for (std::size_t i = 1; i < driver.measurements.size(); ++i) {
        const project::OffAxisMeasurement& measurement = driver.measurements[i];
        const auto [h, v] = measurement_direction(measurement);
        if (measurement.raw_spk_ir.empty() || std::abs(h) > widest_angle_deg || std::abs(v) > widest_angle_deg)
            continue;
        around.emplace_back(v == 0.0 ? h : v, measurement.raw_spk_ir);
    }
    std::ranges::stable_sort(around, [](const auto& a, const auto& b) { return before(a.first, b.first); });
    for (auto& [angle, samples] : around)
        list.push_back(std::move(samples));
    return list;
}

Vec3 enclosure_reference_point(const project::Enclosure& enclosure, std::span<const project::Radiator> radiators) {
    std::vector<std::pair<Vec3, double>> placed;
    double total_area = 0.0;
    for (const project::Radiator& radiator : radiators) {
        if (const auto point = element_point_on_enclosure(radiator.position, enclosure.shape)) {
            placed.emplace_back(*point, std::max(radiator.sd_cm2, 0.0));
            total_area += placed.back().second;
        }
    }
    if (!placed.empty()) {
        Vec3 centre;
        for (const auto& [point, area] : placed)
            centre = centre + point * (total_area > 0.0 ? area / total_area : 1.0 / static_cast<double>(placed.size()));
        return centre;
    }
    return std::visit(Overloaded{
                          [](const project::Sphere& sphere) {
                              return Vec3{0.0, 0.0, sphere.radius_mm};
                          },
                          [&](const project::Parallelepiped& box) {
                              const double half_depth = box.depth_mm / 2.0;
                              const double tilt = radians(box.baffle_tilt_deg);
                              return Vec3{enclosure.reference_u_mm +
                                              std::tan(radians(box.rhomboid_angle_deg)) * half_depth,
                                          enclosure.reference_v_mm * std::cos(tilt),
                                          half_depth - enclosure.reference_v_mm * std::sin(tilt)};
                          },
                          [](const project::HexahedronParams&) { return Vec3{}; },
                      },
                      enclosure.shape);
}

std::vector<double> baffle_edge_delays(const project::Enclosure& enclosure, const PoseGeometry& pose) {
    std::vector<double> delays;
    const Vec3& p = pose.source_mm;
    const Vec3& q = pose.mic_mm;
    if (const auto corners = front_corners(enclosure.shape)) {
        std::array<Vec3, 4> corners_m;
        std::ranges::transform(*corners, corners_m.begin(), [](const Vec3& corner) { return corner * 0.001; });
        for (const double delay_s : edge_diffraction_delays(p * 0.001, q * 0.001, corners_m, length(p - q) * 0.001))
            delays.push_back(delay_s * 1000.0);
    }
    if (pose.floor_y_mm && same_side(p, q, 1, *pose.floor_y_mm)) {
        const double floor_ms = reflection_delay_ms(p, q, 1, *pose.floor_y_mm);
        if (floor_ms > shortest_delay_ms)
            delays.push_back(floor_ms);
    }
    return delays;
}

std::optional<double> nearest_surface_reflection_ms(double mic_distance_mm, double surface_mm) {
    if (!(mic_distance_mm > 0.0) || !(surface_mm > 0.0))
        return std::nullopt;
    const double f = mic_distance_mm;
    const double e = surface_mm;
    return (std::sqrt(4.0 * e * e + f * f) - f) / sound_speed_mm_ms;
}

std::optional<SpliceGeometryContext> splice_geometry_context(const project::Project& project, std::size_t index) {
    const std::span<const project::Driver> drivers = project.drivers();
    if (index >= drivers.size())
        return std::nullopt;
    const project::Driver& driver = drivers[index];
    SpliceGeometryContext context{.far_field = far_field_measurement_list(driver), .sample_rate = driver.init_fs};
    if (context.far_field.empty() || context.sample_rate == 0)
        return std::nullopt;
    if (driver.nearfield_splice && driver.nearfield_splice->far_field_ref &&
        driver.nearfield_splice->far_field_boundary_mm)
        context.distance_reflection_ms = nearest_surface_reflection_ms(
            driver.nearfield_splice->far_field_ref->mic_distance_mm, *driver.nearfield_splice->far_field_boundary_mm);

    const project::Enclosure* enclosure =
        driver.enclosure_id ? project.speaker_geometry.find_enclosure(*driver.enclosure_id) : nullptr;
    if (enclosure)
        context.geometry = pose_geometry(project, driver, *enclosure);
    if (context.geometry)
        context.edge_values_ms = baffle_edge_delays(*enclosure, *context.geometry);
    if (!driver.enclosure_id)
        return context;
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const project::Driver& other = drivers[i];
        if (i == index || other.enclosure_id != driver.enclosure_id || other.init_fs == 0 || !enclosure)
            continue;
        const auto pose = pose_geometry(project, other, *enclosure);
        std::vector<Samples> far_field = far_field_measurement_list(other);
        if (!pose || far_field.empty())
            continue;
        context.other_drivers.push_back({.pose = *pose,
                                         .label = pose_label(project, i),
                                         .far_field = std::move(far_field),
                                         .edge_values_ms = baffle_edge_delays(*enclosure, *pose),
                                         .sample_rate = other.init_fs});
    }
    return context;
}

std::uint64_t geometry_fingerprint(const SpliceGeometryContext& context) {
    constexpr double absent = std::numeric_limits<double>::quiet_NaN();
    SipHasher hasher;
    const auto write_pose = [&](const std::optional<PoseGeometry>& pose) {
        for (const double value :
             pose ? std::array{pose->source_mm.x, pose->source_mm.y, pose->source_mm.z, pose->mic_mm.x, pose->mic_mm.y,
                               pose->mic_mm.z, pose->floor_y_mm.value_or(absent)}
                  : std::array{absent, absent, absent, absent, absent, absent, absent})
            hasher.write_f64(value);
    };
    const auto write_captures = [&](std::span<const Samples> far_field) {
        hasher.write_u64(far_field.size());
        for (const Samples& samples : far_field)
            hasher.write_u64(samples.serial());
    };
    hasher.write_u64(context.sample_rate);
    write_captures(context.far_field);
    write_pose(context.geometry);
    for (const double edge : context.edge_values_ms)
        hasher.write_f64(edge);
    for (const DriverPose& other : context.other_drivers) {
        hasher.write(other.label).write_u8(255).write_u64(other.sample_rate);
        write_captures(other.far_field);
        write_pose(other.pose);
        for (const double edge : other.edge_values_ms)
            hasher.write_f64(edge);
    }
    hasher.write_f64(context.distance_reflection_ms.value_or(absent));
    return hasher.finish();
}

std::optional<ReflectionEstimate> estimate_first_reflection(std::span<const Samples> far_field, std::size_t sample_rate,
                                                            std::span<const double> edge_values_ms) {
    std::vector<dsp::SignalView> captures;
    for (const Samples& samples : far_field)
        captures.push_back(samples.span());
    const auto detected = detect_first_reflection(captures, static_cast<double>(sample_rate), edge_values_ms);
    if (!detected)
        return std::nullopt;
    return ReflectionEstimate{.arrival_ms = detected->found ? std::optional(detected->delay_ms) : std::nullopt,
                              .confidence = detected->found ? detected->probability : 0.0,
                              .direct_ms = detected->direct_ms};
}

std::optional<ExpectedArrivals> expected_arrival_delays(const SpliceGeometryContext& context) {
    const auto own = estimate_first_reflection(context.far_field, context.sample_rate, context.edge_values_ms);
    if (!own)
        return std::nullopt;
    std::vector<Item> items;
    if (own->arrival_ms)
        items.push_back({.source = std::nullopt, .arrival_ms = *own->arrival_ms, .confidence = own->confidence});

    if (context.geometry) {
        std::vector<Observation> observations;
        std::vector<const DriverPose*> observed;
        std::vector<double> confidences;
        for (const DriverPose& other : context.other_drivers) {
            const auto estimate = estimate_first_reflection(other.far_field, other.sample_rate, other.edge_values_ms);
            if (!estimate || !estimate->arrival_ms)
                continue;
            observations.push_back({.pose = other.pose, .arrival_ms = *estimate->arrival_ms});
            observed.push_back(&other);
            confidences.push_back(estimate->confidence);
        }
        if (own->arrival_ms)
            observations.push_back({.pose = *context.geometry, .arrival_ms = *own->arrival_ms});
        for (std::size_t i = 0; i < observed.size(); ++i)
            items.push_back({.source = observed[i]->label,
                             .arrival_ms = carried_arrival_ms(*context.geometry, observations, i),
                             .confidence = confidences[i]});
    }

    if (const auto distance_ms = context.distance_reflection_ms) {
        if (const Item* earlier = earliest_reliable(items, *distance_ms))
            return from_captures(*earlier, true, own->direct_ms);
        const Item* agreeing = nullptr;
        for (const Item& item : items)
            if (item.confidence >= least_reliable && std::abs(item.arrival_ms - *distance_ms) <= agreement_ms &&
                (!agreeing || !before(item.confidence, agreeing->confidence)))
                agreeing = &item;
        ExpectedArrivals out{.kind = ExpectedArrivals::Kind::FromDistance,
                             .arrival_ms = *distance_ms,
                             .reliable = true,
                             .own_time_ms = own->direct_ms};
        if (agreeing)
            out.agreeing = CapturedArrival{
                .driver = agreeing->source, .arrival_ms = agreeing->arrival_ms, .confidence = agreeing->confidence};
        return out;
    }
    if (const Item* earliest = earliest_reliable(items))
        return from_captures(*earliest, true, own->direct_ms);
    if (items.empty())
        return ExpectedArrivals{.own_time_ms = own->direct_ms};
    const Item* likeliest = &items.front();
    for (const Item& item : items)
        if (!before(item.confidence, likeliest->confidence))
            likeliest = &item;
    return from_captures(*likeliest, false, own->direct_ms);
}

} // namespace korvel::acoustics
