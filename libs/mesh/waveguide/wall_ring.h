#pragma once

#include "mesh/geometry/vec2.h"
#include "mesh/surface/rings.h"
#include "mesh/waveguide/waveguide.h"

#include <functional>

namespace korvel::mesh {

/// A cross-section of the wall at one depth, by the angle around the axis.
using SectionCurve = std::function<Vec2(double)>;

/// The section at a depth, shrunk toward the axis by `scale`.
SectionCurve section_curve(const WaveguideProfile& profile, double z, double scale);

/// The points of a ring of so many segments on the section at depth z, spaced evenly along its length over the
/// sector. The ends of an open ring lie exactly on the planes that bound the sector.
struct RingPoints {
    std::vector<Vec3> points;
    std::vector<double> places; ///< From 0 at the sector's start to 1 at its end.
};
/// With nodes, a vertex stands exactly at each node's angle.
RingPoints ring_at_depth(const SectionCurve& curve, std::size_t segments, double z, const Sector& sector,
                         const std::vector<double>& nodes = {});

/// The mirror images of nodes of the first quadrant that fall strictly inside the sector, in increasing order.
std::vector<double> node_images(const std::vector<double>& nodes, const Sector& sector);

/// The section's length over the sector.
double section_length(const SectionCurve& curve, const Sector& sector);

/// Adds the ring of the wall at a depth, with at least four segments a quarter turn.
Ring wall_ring(std::vector<Vec3>& vertices, const Waveguide& waveguide, const WaveguideSizes& sizes, double z,
               const std::vector<double>& nodes);

/// The ring of the wall's first quadrant at depth z itself, with at least four segments.
Ring quarter_wall_ring(std::vector<Vec3>& vertices, const WaveguideProfile& profile, double z, double edge,
                       const std::vector<double>& nodes);

} // namespace korvel::mesh
