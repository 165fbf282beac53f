#pragma once

#include "mesh/cabinet/cabinet.h"

// Between the walls and the flat top or bottom, rounded and chamfered edges form a band: a stack of ever smaller
// outlines. Depths are measured from the plane of the top or the bottom.

namespace korvel::mesh {

/// The depths at which a band needs an outline to follow its edges with steps of `edge`, increasing from 0. The
/// depth at which it meets the walls is not among them; sharp edges need none.
std::vector<double> band_levels(const PerSide<EdgeTreatment>& edges, double edge);

/// How far each side stands inside the plan at a depth.
PerSide<double> treatment_insets(const PerSide<EdgeTreatment>& edges, double depth);

} // namespace korvel::mesh
