#pragma once

#include "agent/curves/curve_request.h"
#include "agent/tools/outcome.h"

namespace korvel::agent {

/// The answer of `get_directivity`: slopes, the mean index, and the indices and beamwidths of each band.
Reply build_directivity_summary(const app::KorvelApp& app, const DirectivityRequest& request);

} // namespace korvel::agent
