#include "ui/geometry/polar_scene.h"

#include "acoustics/geometry/face_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::ui {
namespace {

using acoustics::Plane;
using acoustics::TurntableView;

constexpr int rim_points = 24;
/// A turntable of common size: drawn to scale, it shows how large the enclosure is.
constexpr double table_radius_mm = 200.0;
constexpr double margin_factor = 1.08;

Vec3 unit(const Vec3& v) {
    const double norm = length(v);
    return norm > 0.0 ? v * (1.0 / norm) : Vec3{};
}

/// The rim of a round radiator, in the plane across its normal.
std::vector<Vec3> rim(const Vec3& centre, const Vec3& normal, double radius_mm) {
    const Vec3 helper = std::abs(normal.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 u = unit(cross(normal, helper));
    const Vec3 v = cross(normal, u);
    std::vector<Vec3> points;
    points.reserve(rim_points);
    for (int k = 0; k < rim_points; ++k) {
        const double a = 2.0 * std::numbers::pi * k / rim_points;
        points.push_back(centre + u * (radius_mm * std::cos(a)) + v * (radius_mm * std::sin(a)));
    }
    return points;
}

SceneRadiator scene_radiator(const acoustics::RadiatorMarker& marker, project::NearFieldElementKind kind) {
    SceneRadiator radiator{.kind = kind, .centre_mm = marker.point_mm};
    if (marker.corners_mm)
        radiator.outline_mm.assign(marker.corners_mm->begin(), marker.corners_mm->end());
    else
        radiator.outline_mm = rim(marker.point_mm, marker.normal, marker.radius_mm);
    return radiator;
}

double across_distance(const Vec3& p) {
    return std::hypot(p.x, p.z);
}

class PlaneBuilder {
public:
    PlaneBuilder(const PolarSceneInputs& inputs, const project::Enclosure& enclosure, Plane plane)
        : inputs_(inputs), enclosure_(enclosure), plane_(plane),
          frame_(acoustics::driver_measurement_frame(inputs.geometry, enclosure, plane,
                                                     acoustics::enclosure_reference_point(enclosure) * 0.001)) {
        const bool vertical = plane == Plane::Vertical;
        const Vec3 reference = acoustics::enclosure_reference_point(enclosure);
        at_rest_ = {.axis_mm = acoustics::polar_axis_point(enclosure, vertical).value_or(reference),
                    .lying = acoustics::lying_of(enclosure.vertical, vertical)};
        view_ = at_rest_;
        if (inputs.scan_table_deg && inputs.scan_table_deg->first == plane)
            view_.table_angle_deg = inputs.scan_table_deg->second;
    }

    PlaneScene build() const {
        PlaneScene scene{.plane = plane_,
                         .lying = view_.lying,
                         .copy_of_horizontal = frame_.copy_of_horizontal,
                         .reference_mm = in_view(acoustics::enclosure_reference_point(enclosure_)),
                         .microphone_mm = acoustics::to_turntable_view(at_rest_, microphone_at(0.0)),
                         .mic_distance_mm = frame_.reference.mic_distance_m * 1000.0};
        if (inputs_.scan_table_deg && inputs_.scan_table_deg->first == plane_)
            scene.table_angle_deg = inputs_.scan_table_deg->second;
        for (const Vec3& p : acoustics::enclosure_section_outline(enclosure_.shape, enclosure_.baffle_edge, plane_))
            scene.section_mm.push_back(in_view(p));
        for (const auto& [from, to] : acoustics::enclosure_wireframe(enclosure_.shape))
            scene.wireframe_mm.emplace_back(in_view(from), in_view(to));
        add_radiators(scene);
        add_other_enclosures(scene);
        for (const std::int32_t angle : inputs_.measured_angles_deg[plane_ == Plane::Vertical])
            scene.measured.push_back({angle, in_view(microphone_at(angle))});
        for (const std::int32_t angle : {0, 90, 180, -90})
            scene.compass.push_back({angle, in_view(microphone_at(angle))});
        finish_extent(scene);
        return scene;
    }

private:
    Vec3 in_view(const Vec3& p) const { return acoustics::to_turntable_view(view_, p); }

    Vec3 microphone_at(double angle_deg) const {
        return acoustics::rotated_source_position(frame_, angle_deg) * 1000.0;
    }

    void add_radiators(PlaneScene& scene) const {
        for (std::size_t index = 0; index < inputs_.drivers.size(); ++index) {
            const DriverEntry& driver = inputs_.drivers[index];
            if (driver.enclosure_id != enclosure_.id)
                continue;
            for (const project::Radiator& radiator : driver.radiators) {
                const auto marker = acoustics::radiator_in_turntable_view(radiator, enclosure_.shape, view_);
                if (!marker)
                    continue;
                SceneRadiator drawn = scene_radiator(*marker, radiator.kind);
                drawn.of_this_driver = index == inputs_.driver_index;
                scene.radiators.push_back(std::move(drawn));
            }
        }
    }

    void add_other_enclosures(PlaneScene& scene) const {
        const project::SpeakerGeometry& geometry = inputs_.geometry;
        for (const OtherEnclosureRadiators& other :
             radiators_of_other_enclosures(geometry.enclosures, enclosure_.id, inputs_.drivers)) {
            std::vector<Vec3>& section = scene.other_sections_mm.emplace_back();
            for (const Vec3& p :
                 acoustics::enclosure_section_outline(other.enclosure->shape, other.enclosure->baffle_edge, plane_))
                section.push_back(in_view(acoustics::system_to_enclosure_point(
                    geometry, enclosure_, acoustics::enclosure_to_system_point(geometry, *other.enclosure, p))));
            for (const project::Radiator* radiator : other.radiators) {
                const auto marker = acoustics::radiator_in_other_enclosure_view(geometry, *other.enclosure, enclosure_,
                                                                                *radiator, view_);
                if (!marker)
                    continue;
                SceneRadiator drawn = scene_radiator(*marker, radiator->kind);
                drawn.in_other_enclosure = true;
                scene.radiators.push_back(std::move(drawn));
            }
        }
    }

    static void finish_extent(PlaneScene& scene) {
        double body = 0.0;
        for (const Vec3& p : scene.section_mm)
            body = std::max(body, across_distance(p));
        if (!scene.copy_of_horizontal)
            scene.table_radius_mm = table_radius_mm;
        double extent = std::max({body, scene.table_radius_mm, across_distance(scene.reference_mm)});
        for (const auto& [from, to] : scene.wireframe_mm)
            extent = std::max({extent, across_distance(from), across_distance(to)});
        for (const std::vector<Vec3>& section : scene.other_sections_mm)
            for (const Vec3& p : section)
                extent = std::max(extent, across_distance(p));
        for (const SceneRadiator& radiator : scene.radiators)
            for (const Vec3& p : radiator.outline_mm)
                extent = std::max(extent, across_distance(p));
        scene.extent_mm = std::max(extent * margin_factor, 50.0);
    }

    const PolarSceneInputs& inputs_;
    const project::Enclosure& enclosure_;
    Plane plane_;
    acoustics::MeasurementFrame frame_;
    TurntableView at_rest_;
    TurntableView view_;
};

} // namespace

std::vector<OtherEnclosureRadiators> radiators_of_other_enclosures(std::span<const project::Enclosure> enclosures,
                                                                   std::uint32_t current_id,
                                                                   std::span<const DriverEntry> drivers) {
    std::vector<OtherEnclosureRadiators> result;
    for (const project::Enclosure& enclosure : enclosures) {
        if (enclosure.id == current_id)
            continue;
        OtherEnclosureRadiators& entry = result.emplace_back(OtherEnclosureRadiators{&enclosure, {}});
        for (const DriverEntry& driver : drivers) {
            if (driver.enclosure_id != enclosure.id)
                continue;
            for (const project::Radiator& radiator : driver.radiators)
                entry.radiators.push_back(&radiator);
        }
    }
    return result;
}

PolarScene build_polar_scene(const PolarSceneInputs& inputs) {
    if (inputs.driver_index >= inputs.drivers.size())
        return {};
    const std::optional<std::uint32_t> id = inputs.drivers[inputs.driver_index].enclosure_id;
    const project::Enclosure* enclosure = id ? inputs.geometry.find_enclosure(*id) : nullptr;
    if (!enclosure)
        return {};
    return {std::array{PlaneBuilder(inputs, *enclosure, Plane::Horizontal).build(),
                       PlaneBuilder(inputs, *enclosure, Plane::Vertical).build()}};
}

const PolarScene& PolarSceneCache::scene(PolarSceneInputs inputs) {
    if (inputs_ != inputs) {
        scene_ = build_polar_scene(inputs);
        inputs_ = std::move(inputs);
    }
    return scene_;
}

} // namespace korvel::ui
