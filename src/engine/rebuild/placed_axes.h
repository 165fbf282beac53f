#pragma once

#include "acoustics/rotation/rotation_field.h"
#include "project/driver.h"

#include <cmath>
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

/// The axes that the rotation correction of the driver turns about, from its windowed measurements as the rebuild
/// places them; none for a plane whose axis is described or whose times of flight give no consistent estimate.
std::vector<PlacedAxis> placed_turntable_axes(const project::Driver& driver, const acoustics::RotationField& rotation);

} // namespace korvel::engine
