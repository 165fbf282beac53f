#pragma once

#include "acoustics/geometry/enclosure_frame.h"

#include <array>
#include <optional>

// The turntable seen from above: the enclosure as it stands or lies on the table, turned by the table's angle about
// its axis. The view's frame has its origin on the axis, y up along it and z toward the microphone at 0°, in
// millimetres.

namespace korvel::acoustics {

/// How the enclosure rests on the table.
enum class Lying : std::uint8_t {
    Upright,   ///< On its bottom, for the horizontal plane.
    LeftSide,  ///< On its left flank, for the vertical plane: its top points toward -x of the view.
    RightSide, ///< On its right flank: its top points toward +x of the view.
};

/// The lying of a plane's pose.
Lying lying_of(const project::MeasurementPose& pose, bool vertical_plane);

/// An enclosure on the turntable: the axis point in the enclosure frame, the table's angle and how it rests.
struct TurntableView {
    Vec3 axis_mm;
    double table_angle_deg = 0.0;
    Lying lying = Lying::Upright;
};

/// A point of the enclosure frame in the view: laid on its side, moved to the axis, turned by the table's angle.
Vec3 to_turntable_view(const TurntableView& view, const Vec3& point_mm);

/// A direction of the enclosure frame in the view.
Vec3 direction_in_turntable_view(const TurntableView& view, const Vec3& direction);

/// Where a radiator is drawn: its point, its outward normal, its piston radius, and its corners when it is a
/// rectangle on a face.
struct RadiatorMarker {
    Vec3 point_mm;
    Vec3 normal;
    double radius_mm = 0.0;
    std::optional<std::array<Vec3, 4>> corners_mm;
};

/// The marker of a radiator on its enclosure; nothing when its position does not fit the shape. Without an area a
/// driver is drawn 30 mm in radius, a vent or a passive radiator 20 mm.
std::optional<RadiatorMarker> radiator_marker(const project::Radiator& radiator,
                                              const project::EnclosureGeometry& shape);

/// The marker of a radiator of the viewed enclosure, moved into the view.
std::optional<RadiatorMarker> radiator_in_turntable_view(const project::Radiator& radiator,
                                                         const project::EnclosureGeometry& shape,
                                                         const TurntableView& view);

/// The marker of a radiator of another enclosure of the system, carried through the system's frame into the viewed
/// enclosure, then into the view.
std::optional<RadiatorMarker> radiator_in_other_enclosure_view(const project::SpeakerGeometry& geometry,
                                                               const project::Enclosure& other,
                                                               const project::Enclosure& viewed,
                                                               const project::Radiator& radiator,
                                                               const TurntableView& view);

} // namespace korvel::acoustics
