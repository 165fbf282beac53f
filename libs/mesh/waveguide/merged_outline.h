#pragma once

#include "mesh/geometry/polygon.h"
#include "mesh/waveguide/merged_pair.h"

namespace korvel::mesh {

/// The outline of a merged opening and the crest that parts its two horns.
struct MergedOutline {
    Polygon outline;       ///< Anticlockwise: M1, the first's outer arc, M2, the second's outer arc.
    Polygon crest;         ///< From one end on the outline, through the seed between the throats, to the other.
    std::size_t split = 0; ///< The outline points of the first waveguide's part: M1, its arc and M2.
    std::size_t crest_start = 0, crest_end = 0; ///< Where the crest's ends lie on the outline.
};

/// Traces the crest and samples the outline with points about `edge` apart.
Result<MergedOutline> merged_outline_and_crest(const MergedPair& pair, double edge);

/// The point of the merged outline on the ray from waveguide g's centre in direction θ.
Vec2 merged_rim_point(const MergedPair& pair, std::size_t g, double theta);

} // namespace korvel::mesh
