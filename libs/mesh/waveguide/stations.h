#pragma once

#include "mesh/waveguide/waveguide.h"

namespace korvel::mesh {

/// The depths of the wall's rings, from the throat to exactly the mouth: evenly spaced along the wall's longest
/// meridian, so that no segment between two rings is longer than the edge.
std::vector<double> wall_stations(const Waveguide& waveguide, double edge);

} // namespace korvel::mesh
