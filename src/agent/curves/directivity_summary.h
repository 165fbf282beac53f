#pragma once

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_tools.h"

namespace korvel::agent {

/// The answer of `get_directivity`: slopes, the mean index, and the indices and beamwidths of each band.
Reply build_directivity_summary(const CurveToolsSlice& slice, const DirectivityRequest& request);

} // namespace korvel::agent
