#pragma once

#include "agent/tools/tool.h"

namespace korvel::agent {

/// The tools that read computed curves, the directivity and single measurements.
std::vector<Tool> curve_tools();

} // namespace korvel::agent
