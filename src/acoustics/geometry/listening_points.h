#pragma once

#include "acoustics/geometry/measurement_frame.h"

#include <string>
#include <vector>

namespace korvel::acoustics {

/// A stretch of a listening circle that passes through its enclosure.
struct ListeningPointWarning {
    std::string enclosure_name;
    Plane plane = Plane::Horizontal;
    int first_angle_deg = 0; ///< Whole degrees from -179 to 180; a stretch across ±180° starts after its gap.
    int last_angle_deg = 0;
    double outside_from_mm = 0.0; ///< The radius, in steps of 10 mm, from which the circle stays outside the body.

    bool operator==(const ListeningPointWarning&) const = default;
};

/// The listening points at the calculation distance that fall inside an enclosure, for each plane of each enclosure,
/// whose measurements are carried there with or without the rotation correction; none without a calculation distance.
std::vector<ListeningPointWarning> listening_point_warnings(const project::SpeakerGeometry& geometry);

} // namespace korvel::acoustics
