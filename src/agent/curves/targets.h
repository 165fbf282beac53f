#pragma once

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_tools.h"

namespace korvel::agent {

/// The answer of `get_curve` for a target of a driver or of the global filters.
Reply target_answer(const CurveToolsSlice& slice, const CurveRequest& request, Target target);

} // namespace korvel::agent
