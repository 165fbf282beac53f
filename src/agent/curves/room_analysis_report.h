#pragma once

#include "acoustics/room/room_analysis.h"
#include "agent/curves/curve_tools.h"
#include "project/geometry.h"

#include <string>

namespace korvel::agent {

/// The room analysis as the assistant reads it, in Markdown: decay times, reflections, diagnostics, clarity, the
/// reflection-free zone, the positions' spread, the Schroeder frequency and the modes. `metric` picks the time of the
/// per-position table.
std::string room_analysis_report(const acoustics::RoomAnalysis& analysis, const project::RoomGeometry& geometry,
                                 acoustics::DecayMetric metric);

/// The tool `get_room_analysis`: the report of the open room calibration, computed now if its positions changed.
ToolOutcome get_room_analysis(const CurveToolCall& call);

} // namespace korvel::agent
