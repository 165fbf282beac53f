#pragma once

#include "acoustics/geometry/enclosure_frame.h"

#include <optional>
#include <string>

// Where the microphone stood while an enclosure turned on the turntable, and where it should have stood: on a circle
// about the enclosure's reference point. Metres throughout, in the enclosure frame.

namespace korvel::acoustics {

/// A measurement plane of an enclosure.
enum class Plane : bool { Horizontal, Vertical };

/// The circle of listening points of a plane: the point of angle a is C + R (cos a A2 + sin a A1).
struct ReferenceFrame {
    Vec3 centre_m;
    double radius_m = 1.0;
    Vec3 first_axis;             ///< A1: (-1, 0, 0) in the horizontal plane, (0, 1, 0) in the vertical one.
    Vec3 second_axis;            ///< A2: (0, 0, 1), the direction of 0°.
    double mic_distance_m = 1.0; ///< The distance at which the plane was measured.

    /// The listening point at an angle.
    Vec3 point_at(double angle_deg) const;
};

/// The listening circle of a plane: about the reference point (the system reference's, carried into this enclosure,
/// for another enclosure of a system), at the calculation distance or else the plane's microphone distance.
ReferenceFrame enclosure_reference_frame(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                                         Plane plane);

/// The frame in which the microphone turned about an enclosure during one plane's measurements.
struct MeasurementFrame {
    bool copy_of_horizontal = false;
    Vec3 axis_m;       ///< A point of the turntable axis; zero for a copied plane.
    Vec3 microphone_m; ///< The microphone at 0°; zero for a copied plane.
    Vec3 first_axis;   ///< The plane of rotation, as in `ReferenceFrame`.
    Vec3 second_axis;
    Vec3 aim_m; ///< The point the microphone faced at 0°.
    ReferenceFrame reference;
    bool calculation_distance_set = false;
    /// The plane's drivers are to be taken as heard from far away: its listening circle passes through the body.
    bool heard_from_far = false;
};

/// The measurement frame of a plane, with the aim point given in metres.
MeasurementFrame driver_measurement_frame(const project::SpeakerGeometry& geometry, const project::Enclosure& enclosure,
                                          Plane plane, const Vec3& aim_m);

/// The point where the microphone stood at a turntable angle: the 0° microphone turned about the axis, or for a
/// copied plane the point of the reference circle.
Vec3 rotated_source_position(const MeasurementFrame& frame, double angle_deg);

/// The microphone of a measurement in the enclosure frame, in millimetres; nothing without the enclosure, or when
/// both angles are off axis.
std::optional<Vec3> driver_mic_position(const project::SpeakerGeometry& geometry, std::uint32_t enclosure_id,
                                        double horizontal_deg, double vertical_deg);

/// "Calculation distance: 2000 mm", or "Calculation distance: as measured" without one.
std::string calculation_distance_label(std::optional<double> calculation_distance_mm);

} // namespace korvel::acoustics
