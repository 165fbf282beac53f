#pragma once

#include "acoustics/rotation/rotation_field.h"
#include "dsp/signal/types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// One measurement of a plane, as the correction reads it.
struct PlaneMeasurement {
    std::optional<double> measured_angle_deg; ///< Where the turntable said it was.
    std::span<const double> response;
    double nominal_angle_deg = 0.0;
    /// A copy of the measurement at the opposite angle, made by symmetry: it was measured there.
    bool mirrors_opposite = false;

    /// The turntable angle at which the response was measured.
    double angle_deg() const;
};

/// Where the turntable axis of each plane stood, in metres in the enclosure frame, for the planes whose pose gives no
/// axis offset: found from the measurements' times of flight, with the driver taken where the geometry puts it (its
/// cones' centre, else the reference point). Nothing for a plane whose axis is described, or that gives no
/// consistent estimate.
struct EstimatedAxes {
    std::optional<Vec3> horizontal_m;
    std::optional<Vec3> vertical_m;
};

/// The measurements of both planes of one driver, and the correction that its enclosure gives it.
struct DriverTimesOfFlight {
    std::span<const PlaneMeasurement> horizontal;
    std::span<const PlaneMeasurement> vertical;
    const RotationField& field;
    double fs = 0.0;
};

/// The axes of an enclosure whose drivers turned together on one table: each driver's times of flight place the axis
/// on their own, and the enclosure's axis weighs those places by how firmly each driver's fit holds them, so that a
/// noisy driver moves it little. A driver whose times of flight are not consistent takes no part.
EstimatedAxes estimate_turntable_axes(std::span<const DriverTimesOfFlight> drivers);

/// The plane's measurements rebuilt as if the microphone had stood on the circle about the reference point, the
/// table having turned about the plane's described axis, or about `estimated_axis_m` when its pose describes none:
/// by the ratio of the solved enclosure's field at the two places where it is solved, by that of a point source
/// elsewhere. The level and time of the reference point at the measured distance are kept, so that a source at the
/// reference point is heard as measured on axis. Nothing for a record when the correction would leave it unchanged.
std::vector<std::optional<dsp::Signal>> rebuild_offaxis_plane(std::span<const PlaneMeasurement> records,
                                                              const RotationPlane& plane, double fs,
                                                              std::optional<Vec3> estimated_axis_m);

/// The length of each record once rebuild_offaxis_plane() has rebuilt it: its own, and the tail that the longer path
/// to the circle pushes past its end. Nothing for a record that the correction leaves unchanged.
std::vector<std::optional<std::size_t>> offaxis_rebuilt_lengths(std::span<const PlaneMeasurement> records,
                                                                const RotationPlane& plane, double fs,
                                                                std::optional<Vec3> estimated_axis_m);

} // namespace korvel::acoustics
