#pragma once

#include "agent/tools/tool.h"

/// The tools that work on a driver's measurements without measuring.
namespace korvel::agent {

std::vector<Tool> measurement_tools();

/// Imports files, each at the angle that its name gives.
ToolOutcome import_measurements(const ToolCall& call);

/// Deletes one measurement, or all those off axis.
ToolOutcome delete_measurement(const ToolCall& call);

/// Mirrors the measurements of one plane.
ToolOutcome complete_by_symmetry(const ToolCall& call);

/// The report of a driver's measurement settings.
ToolOutcome get_measurement_settings(const ToolCall& call);

/// Sets, changes, shares or removes a driver's SPL calibration, or opens the panel that measures one.
ToolOutcome set_spl_calibration(const ToolCall& call);

/// Changes the settings that are given, and answers with that report.
ToolOutcome apply_measurement_settings(const ToolCall& call);

} // namespace korvel::agent
