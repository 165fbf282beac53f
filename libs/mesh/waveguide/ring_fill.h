#pragma once

#include "mesh/waveguide/wall_ring.h"

namespace korvel::mesh {

/// The section and the depth of an inner ring, by its scale: 1 is the ring filled, 0 the centre.
using RingGenerator = std::function<std::pair<SectionCurve, double>(double)>;

/// Fills a ring toward the axis in `steps` steps of concentric rings, none with more segments than the one around
/// it, and a fan around a centre vertex on the axis.
void fill_ring(WaveguidePiece& piece, const Ring& outer, std::size_t steps, const RingGenerator& generator,
               PieceSurface kind, double edge, const Sector& sector, const std::vector<double>& nodes = {});

/// The rings of a spherical cap on a circular rim, from the rim (scale 1) to the apex, and how many steps of at
/// most the edge its meridian takes. The apex stands in front of the rim's plane when `outward`.
struct CapRings {
    RingGenerator generator;
    std::size_t steps = 1;
};
CapRings spherical_cap(double sphere_radius, double rim_radius, bool outward, double edge);

/// Closes the throat ring with the driver's surface: a flat disc or a spherical dome, facing the mouth.
void close_throat(const Waveguide& waveguide, WaveguidePiece& piece, const Ring& throat, double edge,
                  const Sector& sector);

} // namespace korvel::mesh
