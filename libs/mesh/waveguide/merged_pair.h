#pragma once

#include "base/function_ref.h"
#include "mesh/geometry/vec2.h"
#include "mesh/waveguide/waveguide.h"

// Two waveguides on one face whose mouths overlap, merged into one opening. Points are of the face: x along it from
// its middle, y the height; depths are measured from the face into the cabinet.

namespace korvel::mesh {

/// A waveguide standing on the face, its mouth centred at `centre`.
struct PlacedWaveguide {
    const Waveguide* waveguide = nullptr;
    Vec2 centre;
};

/// Two waveguides and the width of the blend between their walls; 0 gives a sharp crest.
struct MergedPair {
    PlacedWaveguide first, second;
    double transition = 0.0;

    const PlacedWaveguide& operator[](std::size_t g) const { return g == 0 ? first : second; }
};

/// Solves g(u) = 0 between two ends where g changes sign: false position with the Illinois rule, and a bisection
/// whenever the bracket did not halve. Ends at the tolerance or after 200 steps with the last point evaluated.
double bracketed_root(FunctionRef<double(double)> g, double a, double b, double tolerance);

/// The mouth's radius in the direction of a face point's angle, folded for a wall that keeps both planes.
double mouth_radius_toward(const PlacedWaveguide& x, double angle);

/// How deep the wall lies below the face at a point: positive inside the mouth, minus the distance beyond its rim.
double wall_depth_at(const PlacedWaveguide& x, Vec2 point, double tolerance);

/// The smooth maximum of the two walls' depths.
double merged_depth(const MergedPair& pair, Vec2 point);

/// The first wall's depth less the second's; the crest is its zero line.
double wall_depth_difference(const MergedPair& pair, Vec2 point);

/// Whether the point lies within both mouths grown by a quarter of the transition.
bool inside_both_mouths(const MergedPair& pair, Vec2 point);

/// The axial position up to which the wall still runs steeply somewhere.
double steep_depth(const PlacedWaveguide& x);

/// How far the ring of a's wall at axial position z keeps outside b's mouth; negative when it reaches inside.
double ring_clearance(const PlacedWaveguide& a, const PlacedWaveguide& b, std::size_t count, double z);

/// How much transition a can take next to b.
double waveguide_pair_clearance(const PlacedWaveguide& a, const PlacedWaveguide& b);

/// The largest mouth radius of the two waveguides over 64 directions.
double max_element_radius(const MergedPair& pair);

/// Whether the two waveguides can be merged.
Status check_merged_pair(const MergedPair& pair);

} // namespace korvel::mesh
