#pragma once

#include "acoustics/geometry/measurement_frame.h"
#include "acoustics/geometry/turntable_view.h"
#include "project/geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// What the polar view draws of an enclosure on the turntable, worked out once for each change of the geometry, of the
// measurements or of the table's angle. Every point is in millimetres of the turntable view of its plane: the origin
// on the axis, x across the table, z toward the microphone at 0°, seen from above.

namespace korvel::ui {

using mesh::Vec3;

/// A driver as the polar view knows it: the enclosure it is placed in, and what radiates of it.
struct DriverEntry {
    std::optional<std::uint32_t> enclosure_id;
    std::vector<project::Radiator> radiators;

    bool operator==(const DriverEntry&) const = default;
};

/// The radiators of the drivers placed in another enclosure.
struct OtherEnclosureRadiators {
    const project::Enclosure* enclosure;
    std::vector<const project::Radiator*> radiators;
};

/// For each enclosure other than the current one, in order, the radiators of the drivers placed in it, in driver order.
std::vector<OtherEnclosureRadiators> radiators_of_other_enclosures(std::span<const project::Enclosure> enclosures,
                                                                   std::uint32_t current_id,
                                                                   std::span<const DriverEntry> drivers);

/// Everything that the drawing of one driver's enclosure depends on.
struct PolarSceneInputs {
    project::SpeakerGeometry geometry;
    std::vector<DriverEntry> drivers;
    std::size_t driver_index = 0;
    std::array<std::vector<std::int32_t>, 2> measured_angles_deg; ///< Horizontal, vertical.
    /// The plane being scanned and the table's angle, during an auto-scan.
    std::optional<std::pair<acoustics::Plane, double>> scan_table_deg;

    bool operator==(const PolarSceneInputs&) const = default;
};

/// A radiator as it is drawn.
struct SceneRadiator {
    project::NearFieldElementKind kind = project::NearFieldElementKind::Driver;
    bool of_this_driver = false;
    bool in_other_enclosure = false;
    Vec3 centre_mm;
    std::vector<Vec3> outline_mm; ///< Its rim, or the corners of a slot.
};

/// A measured direction: where the microphone stood, relative to the enclosure as it is drawn.
struct SceneMicrophone {
    std::int32_t angle_deg = 0;
    Vec3 position_mm;
};

/// One plane: the enclosure as it stands or lies on the table, and the microphones around it.
struct PlaneScene {
    acoustics::Plane plane = acoustics::Plane::Horizontal;
    acoustics::Lying lying = acoustics::Lying::Upright;
    bool copy_of_horizontal = false;       ///< Then no table: the origin is the reference point.
    std::optional<double> table_angle_deg; ///< While this plane is scanned.
    std::vector<Vec3> section_mm;
    std::vector<acoustics::Segment> wireframe_mm;
    std::vector<std::vector<Vec3>> other_sections_mm; ///< The other enclosures of the system.
    std::vector<SceneRadiator> radiators;
    Vec3 reference_mm;
    double table_radius_mm = 0.0;
    Vec3 microphone_mm; ///< Where the microphone stands.
    double mic_distance_mm = 0.0;
    std::vector<SceneMicrophone> measured;
    std::vector<SceneMicrophone> compass; ///< The directions of 0°, 90°, 180° and -90°, to label the circle.
    double extent_mm = 1.0;               ///< How far from the origin the enclosure, the table and the radiators reach.
};

/// Both planes of a driver's enclosure; nothing when the driver sits in none.
struct PolarScene {
    std::optional<std::array<PlaneScene, 2>> planes;
};

/// Works the drawing out.
PolarScene build_polar_scene(const PolarSceneInputs& inputs);

/// Keeps the last scene, and works it out again only when its inputs change.
class PolarSceneCache {
public:
    const PolarScene& scene(PolarSceneInputs inputs);

private:
    std::optional<PolarSceneInputs> inputs_;
    PolarScene scene_;
};

} // namespace korvel::ui
