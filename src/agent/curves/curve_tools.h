#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "base/job.h"

namespace korvel::agent {

/// What the curve tools read, and the results that they compute when asked for one that is not there yet.
struct CurveToolsSlice {
    project::Project& project; ///< A driver's distortion capture is analysed when it is read.
    const project::Settings& settings;
    engine::Engine& engine; ///< The room analysis is computed on its pool when it is read.
    const WakeUp& wake_up;  ///< Asks for the frame in which a result lands.
    Commits commits;
};

using CurveToolCall = ToolCallOf<CurveToolsSlice>;

/// The tools that read computed curves, the directivity and single measurements.
std::vector<ToolOf<CurveToolsSlice>> curve_tools();

} // namespace korvel::agent
