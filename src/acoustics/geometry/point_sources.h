#pragma once

#include "acoustics/geometry/enclosure_frame.h"

#include <optional>
#include <span>

namespace korvel::acoustics {

/// The point a driver radiates from in the system's frame, in metres: the centre of its cones on its enclosure,
/// weighted by their areas when any is known (of its other radiators when it has no cone there). Nothing without an
/// enclosure or with no radiator placed on it.
std::optional<Vec3> element_point_sources(const project::SpeakerGeometry& geometry,
                                          std::optional<std::uint32_t> enclosure_id,
                                          std::span<const project::Radiator> radiators);

} // namespace korvel::acoustics
