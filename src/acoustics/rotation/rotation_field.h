#pragma once

#include "acoustics/geometry/measurement_frame.h"
#include "acoustics/solve/solve_records.h"
#include "project/driver.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The correction of off-axis measurements for the turntable's rotation centre. A loudspeaker turns about the table's
// axis, which rarely passes through its reference point; each measurement is rebuilt as if the microphone had stood on
// the circle of the calculation distance about that point, by the ratio of the enclosure's field at the two places.

namespace korvel::acoustics {

/// A cone of the driver, as its enclosure's solve knows it.
struct RotationCone {
    std::uint64_t element_index = 0; ///< The radiator's id.
    Vec3 centre_mm;
    double weight = 1.0; ///< Its area.
};

/// What the correction of one measurement plane needs.
struct RotationPlane {
    MeasurementFrame frame;
    Vec3 source_m;              ///< Where the free-field model puts the driver: its cones' centre, or the reference.
    bool axis_described = true; ///< False when the pose gives no axis offset: the centre is then estimated.
    std::vector<RotationCone> cones;
    std::optional<EnclosureSolveDescription> solve; ///< The enclosure solve that the driver's cones need.
    SharedTransfer field;                           ///< That solve, once solved and while the setting allows it.
    /// The microphone lay on a rigid floor, which the rebuild takes out: the rebuilt measurements are in free space.
    bool floor_taken_out = false;
    std::optional<EnclosureSolveDescription> floor_solve; ///< The same solve over the floor, for where it was measured.
    SharedTransfer floor_field;

    /// Every input of the correction as text: equal texts give equal corrections.
    std::string summary() const;
};

/// The rotation correction of a driver's two planes; a plane without one passes its measurements through.
struct RotationField {
    std::optional<RotationPlane> horizontal;
    std::optional<RotationPlane> vertical;

    bool empty() const { return !horizontal && !vertical; }
    /// Some plane's pose gives no axis offset: the times of flight place that axis.
    bool places_an_axis() const;
    std::string summary() const;
};

/// The solve that a driver's radiators on its enclosure need for a plane, or why the enclosure is not solved: a
/// microphone that lay on the floor for the horizontal plane has it solved over the floor.
std::expected<EnclosureSolveDescription, EdgeModelReason>
rotation_solve_query(const project::Enclosure& enclosure, const project::DriverSettings& driver, Plane plane);

/// Where the solves of the drivers that sit in an enclosure stand for a plane, one for each driver in its order; asks
/// for those that can be solved.
std::vector<EnclosureSolveStatus> rotation_solve_statuses(const project::Enclosure& enclosure,
                                                          std::span<const project::Driver> drivers, Plane plane);

/// The correction of a driver in its enclosure, with no vertical plane when it is a copy of the horizontal one. Asks
/// for the enclosure's solve, which is used once solved. With `correct_rotation` off the table is taken as having
/// turned about the reference point, and the calculation distance still carries the measurements to its circle, as a
/// point source. None without an enclosure, nor with the correction off and no calculation distance.
RotationField build_rotation_field(const project::SpeakerGeometry& geometry, const project::DriverSettings& driver);

} // namespace korvel::acoustics
