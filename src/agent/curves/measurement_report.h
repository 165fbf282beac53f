#pragma once

#include "agent/curves/curve_tools.h"
#include "project/sweep_parameters.h"

namespace korvel::agent {

/// Describes one measurement, and the settings of its driver that it was processed with.
ToolOutcome get_measurement(const CurveToolCall& call);

/// "5.0 s, -6.0 dBFS, 20 Hz to Nyquist", with the end that it plays at the sample rate where that is another.
std::string describe_sweep(const project::SweepParameters& sweep, std::uint32_t sample_rate);

} // namespace korvel::agent
