#pragma once

#include "agent/curves/curve_request.h"
#include "agent/curves/curve_tools.h"
#include "agent/curves/curve_words.h"

/// The responses that have a phase and an impulse besides their magnitude.
namespace korvel::agent {

/// What a table is made from.
struct Response {
    std::string label;
    Samples impulse;
    project::SharedCurve magnitude; ///< As the graphs draw it; when empty, it is taken from the impulse.
    double smoothing_oct = 0.0;
    std::string_view level = relative_level_note();
};

/// The response that a request asks for, or why there is none.
Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, TotalStage stage);
Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, DriverStage stage);
Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, GlobalStage stage);

} // namespace korvel::agent
