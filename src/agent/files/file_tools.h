#pragma once

#include "agent/tools/tool.h"

/// The tools that write files from the project, which they leave as it is, and those of the microphone library.
namespace korvel::agent {

std::vector<Tool> file_tools();

/// The FIR filters, or a convolver package.
ToolOutcome export_filters(const ToolCall& call);

/// One file for each list of IIR filters in force.
ToolOutcome export_iir(const ToolCall& call);

/// The predicted impulse response of the whole loudspeaker.
ToolOutcome export_total_ir(const ToolCall& call);

/// The detailed report, as text or PDF.
ToolOutcome export_report(const ToolCall& call);

/// A FusionAmp's configuration, new or patched, or only the check of its constraints.
ToolOutcome export_hfd(const ToolCall& call);

/// A driver's measured impulse responses.
ToolOutcome export_measurement(const ToolCall& call);

/// The library of microphone calibrations, and who uses each.
ToolOutcome list_mic_calibrations(const ToolCall& call);

/// Adds a maker's file to that library.
ToolOutcome import_mic_calibration(const ToolCall& call);

} // namespace korvel::agent
