#pragma once

#include "mesh/geometry/polygon.h"
#include "mesh/vec3.h"
#include "mesh/waveguide/profile.h"
#include "mesh/waveguide/wall_entry.h"

#include <memory>

namespace korvel::mesh {

/// A waveguide's quarter wall laid flat: the chart angle t from 0 on the first plane of symmetry to π/2 on the
/// second, and the chart length s from the throat, scaled so that a step of either is about as long on the wall.
struct WallChart {
    static constexpr std::size_t sample_count = 1025;
    static constexpr std::size_t arc_steps = 256;

    std::vector<double> parameters;              ///< The depths of the sampled sections, from the throat to the mouth.
    std::vector<double> lengths;                 ///< The chart length at each.
    std::vector<double> quarter_lengths;         ///< The arc length of each section over the quarter.
    std::vector<std::vector<double>> arc_tables; ///< Per section, its arc length at 256 equal steps of the angle.
    WaveguideProfile profile;
    double depth = 0.0;

    double largest_length() const { return lengths.back(); }
};

/// The chart of a profile's wall down to the depth, kept per thread and built again only for another profile.
std::shared_ptr<const WallChart> wall_chart(const WaveguideProfile& profile, double depth);

/// The point of the wall at depth u and at the fraction f of its section's quarter arc, from the first plane.
Vec3 wall_point(const WallChart& chart, double u, double fraction);

/// The fraction of the quarter arc at which the section at depth u reaches the polar angle.
double chart_fraction_at_angle(const WallChart& chart, double u, double angle);

/// The signed wall length along the line of constant fraction at each sampled section, zero at depth `u_ref`.
std::vector<double> fraction_line_lengths(const WallChart& chart, double fraction, double u_ref);

/// An entry's polygons on the chart, as points (t, s).
struct ChartOutline {
    std::size_t entry = 0;
    std::vector<Polygon> polygons;
};

/// Lays every entry's outline onto the chart, its points at most the sampling length of the entry apart.
Result<std::vector<ChartOutline>> place_entry_outlines(const WallChart& chart, const std::vector<WallEntry>& entries,
                                                       FunctionRef<double(const WallEntry&)> sampling_length);

/// Keeps the part of a polygon with x ≥ 0 (`side` +1) or x ≤ 0 (`side` -1).
Polygon clip_to_half_plane(const Polygon& polygon, double side);

} // namespace korvel::mesh
