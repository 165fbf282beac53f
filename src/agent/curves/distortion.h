#pragma once

#include "agent/curves/curve_request.h"
#include "agent/tools/outcome.h"

namespace korvel::agent {

/// The answer of `get_curve` for a driver's distortion; a capture that has not been analysed yet is analysed first.
Reply distortion_answer(app::KorvelApp& app, const CurveRequest& request, Distortion distortion);

} // namespace korvel::agent
