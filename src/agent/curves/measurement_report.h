#pragma once

#include "agent/curves/curve_tools.h"

namespace korvel::agent {

/// Describes one measurement, and the settings of its driver that it was processed with.
ToolOutcome get_measurement(const CurveToolCall& call);

/// "5.0 s, -6.0 dBFS, 20 Hz to Nyquist".
std::string describe_sweep(double duration_s, double level_db, double start_hz, double end_hz);

} // namespace korvel::agent
