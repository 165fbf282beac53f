#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel::project {

/// Three coordinates, or three distances.
using Triple = std::array<double, 3>;

/// A spherical cabinet.
struct Sphere {
    double radius_mm = 0.0;

    bool operator==(const Sphere&) const = default;
};

/// A box, which may lean sideways or tilt its baffle.
struct Parallelepiped {
    double width_mm = 250.0;
    double height_mm = 400.0;
    double depth_mm = 300.0;
    std::optional<double> rhomboid_angle_deg; ///< Between the width and depth axes.
    std::optional<double> baffle_tilt_deg;    ///< Positive aims the baffle upward.

    bool operator==(const Parallelepiped&) const = default;
};

/// The corners of a free six-sided cabinet.
struct HexahedronParams {
    std::array<Triple, 8> vertices_mm{};

    bool operator==(const HexahedronParams&) const = default;
};

/// The shape of a cabinet.
using EnclosureGeometry = std::variant<Sphere, Parallelepiped, HexahedronParams>;

/// Front edges left as they are cut.
struct SharpEdge {
    bool operator==(const SharpEdge&) const = default;
};

/// Chamfered front edges.
struct ChamferEdge {
    double depth_mm = 0.0;
    double angle_deg = 0.0;

    bool operator==(const ChamferEdge&) const = default;
};

/// Rounded front edges.
struct RoundEdge {
    double radius_mm = 0.0;

    bool operator==(const RoundEdge&) const = default;
};

/// The finish of a cabinet's front edges.
using BaffleEdgeTreatment = std::variant<SharpEdge, ChamferEdge, RoundEdge>;

/// A side of a box.
enum class EnclosureFace : std::uint8_t { Front, Back, Left, Right, Top, Bottom };

/// A point of a box, from the centre of one of its faces.
struct OnFace {
    EnclosureFace face = EnclosureFace::Front;
    double u_mm = 0.0; ///< To the right; along the box on its sides.
    double v_mm = 0.0; ///< Up; toward the back on the top and the bottom.

    bool operator==(const OnFace&) const = default;
};

/// A point of a sphere.
struct OnSphere {
    double theta_deg = 0.0; ///< Off the front axis, 0 to 180.
    double phi_deg = 0.0;   ///< Around it, -180 to 180.

    bool operator==(const OnSphere&) const = default;
};

/// Where an element sits on its cabinet.
using ElementPosition = std::variant<OnFace, OnSphere>;

/// A circular opening, whose size follows from its area.
struct RoundOpening {
    bool operator==(const RoundOpening&) const = default;
};

/// A slot, along the U and V axes of its face.
struct RectangleOpening {
    double width_mm = 0.0;
    double height_mm = 0.0;

    bool operator==(const RectangleOpening&) const = default;
};

/// The outline of a vent.
using Opening = std::variant<RoundOpening, RectangleOpening>;

/// What radiates.
enum class NearFieldElementKind : std::uint8_t { Driver, Vent, PassiveRadiator };

/// A cone, vent or passive radiator of a driver, placed on the driver's enclosure.
struct Radiator {
    std::uint32_t id = 0;
    NearFieldElementKind kind = NearFieldElementKind::Driver;
    std::string label;
    ElementPosition position;
    double sd_cm2 = 0.0; ///< Radiating area; 0 when unknown.
    Opening opening;

    bool operator==(const Radiator&) const = default;
};

/// Where the measurements of a plane come from.
enum class PoseSource : std::uint8_t { Turntable, CopyOfHorizontal };

/// The flank that lies on the turntable for the vertical plane.
enum class LyingSide : std::uint8_t { Left, Right };

/// How an enclosure stood on the turntable while one plane was measured.
struct MeasurementPose {
    PoseSource source = PoseSource::Turntable;
    LyingSide lying_on = LyingSide::Left;
    double axis_depth_mm = 0.0;   ///< How far the axis is behind the centre of the front.
    double axis_lateral_mm = 0.0; ///< How far it is to the right of that centre, or above it in the vertical plane.
    double mic_distance_mm = 1000.0;
    bool mic_on_floor = false;

    bool operator==(const MeasurementPose&) const = default;
};

/// Where an enclosure stands relative to the system's reference enclosure.
struct Placement {
    Triple offset_mm{};   ///< Right, up, front.
    double yaw_deg = 0.0; ///< Counter-clockwise, seen from above.

    bool operator==(const Placement&) const = default;
};

/// A cabinet, and how it was measured.
struct Enclosure {
    std::uint32_t id = 0;
    std::string name;
    EnclosureGeometry shape = Parallelepiped{};
    BaffleEdgeTreatment baffle_edge;
    double reference_u_mm = 0.0; ///< With `reference_v_mm`, the point of the front that the microphone faces at 0°.
    double reference_v_mm = 0.0;
    std::optional<std::uint64_t> aim_driver; ///< The uid of the driver whose cones the reference point follows.
    MeasurementPose horizontal;
    MeasurementPose vertical;
    Placement placement;
    bool correct_rotation = true;   ///< Rebuild the measurements as if it had turned about its reference point.
    std::optional<double> floor_mm; ///< Its height above the floor while measured; none in free space.

    bool operator==(const Enclosure&) const = default;
};

/// The cabinets of a loudspeaker.
struct SpeakerGeometry {
    std::vector<Enclosure> enclosures;
    std::optional<std::uint32_t> system_reference; ///< The enclosure whose frame is the system's.
    std::uint32_t next_id = 0;                     ///< One counter serves enclosures and radiators.
    std::optional<double> calculation_distance_mm; ///< None keeps each enclosure's measurement distance.

    /// The enclosure with this id, or null.
    Enclosure* find_enclosure(std::uint32_t id);
    const Enclosure* find_enclosure(std::uint32_t id) const;

    /// A new id for an enclosure or a radiator.
    std::uint32_t take_id();

    /// Appends a default enclosure and returns its id.
    std::uint32_t add_enclosure(std::string name);

    bool operator==(const SpeakerGeometry&) const = default;
};

/// How older projects describe one plane of the turntable.
struct RotationPlaneOffsets {
    double depth_mm = 0.0;
    double lateral_mm = 0.0;
    double driver_offset_mm = 0.0;
    double mic_distance_mm = 1000.0;

    bool operator==(const RotationPlaneOffsets&) const = default;
};

/// The rotation-centre correction of older projects, which opening turns into an enclosure.
struct PolarOffsetCorrection {
    bool enabled = false;
    RotationPlaneOffsets horizontal;
    RotationPlaneOffsets vertical;

    bool operator==(const PolarOffsetCorrection&) const = default;
};

/// The listening room, as far as the user has described it.
struct RoomGeometry {
    std::optional<Triple> dimensions_m; ///< Length, width, height.
    std::optional<Triple> surfaces_m;   ///< From the woofer to the wall behind it, the nearest side wall, the floor.

    bool operator==(const RoomGeometry&) const = default;
};

} // namespace korvel::project
