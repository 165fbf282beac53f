#pragma once

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_tools.h"

namespace korvel::agent {

/// The answer of `get_curve` for a driver's distortion; a capture that has not been analysed yet is analysed first.
Reply distortion_answer(const CurveToolsSlice& slice, const CurveRequest& request, Distortion distortion);

} // namespace korvel::agent
