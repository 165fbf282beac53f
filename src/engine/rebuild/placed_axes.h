#pragma once

#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/rotation/rotation_field.h"
#include "project/driver.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

/// Where the rotation correction puts a turntable axis that the pose leaves out, for the windows and the assistant.
namespace korvel::engine {

/// A turntable axis that the rotation correction placed from the times of flight, in a plane whose pose gives none, in
/// the pose's terms: how far behind the front's centre, and beside it (to the right in the horizontal plane, above in
/// the vertical one).
struct PlacedAxis {
    acoustics::Plane plane = acoustics::Plane::Horizontal;
    double depth_mm = 0.0;
    double lateral_mm = 0.0;
};

/// A length rounded to the millimetre as the placed axes are shown, without a sign before a zero.
inline double whole_mm(double length_mm) {
    return std::round(length_mm) + 0.0;
}

/// The drivers that turned with the driver at `index` on one table: those of its enclosure that the rotation correction
/// rebuilds (`rotations`, by driver), itself first and the others in order; none when it rebuilds none of its own.
std::vector<std::size_t> drivers_turning_together(std::span<const project::Driver> drivers,
                                                  std::span<const acoustics::RotationField> rotations,
                                                  std::size_t index);

/// The turntable axes that the rotation correction turns each driver about, by driver: for each enclosure and plane
/// whose pose gives none, one axis placed from the windowed measurements of all its drivers together, before any timing
/// correction moves them. The rebuild turns about these, and the windows and the assistant report them.
std::vector<acoustics::EstimatedAxes> turntable_axes(std::span<const project::Driver> drivers,
                                                     std::span<const acoustics::RotationField> rotations);

/// The axes that a driver is turned about (one of turntable_axes()) in the pose's terms; none for a plane whose axis is
/// described or whose times of flight give no consistent estimate.
std::vector<PlacedAxis> placed_turntable_axes(const acoustics::EstimatedAxes& axes,
                                              const acoustics::RotationField& rotation);

} // namespace korvel::engine
