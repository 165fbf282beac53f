#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"

#include <functional>
#include <optional>

namespace korvel::app {
struct ExportDialogs;
} // namespace korvel::app

/// The tools that write files from the project, which they leave as it is, and those of the microphone library.
namespace korvel::agent {

/// What the file tools read, and the microphone library that they add to.
struct FileToolsSlice {
    project::Project& project; ///< Its drivers may take an imported microphone calibration.
    project::Settings& settings;
    const engine::Engine& engine;
    const app::SessionState& session;  ///< Where the project was opened from: the exports' default folder.
    const app::ExportDialogs& exports; ///< What the export windows were last set to.
    view::Toasts& toasts;
    Commits commits;
    StateSaving save_state; ///< Saves the settings at once, with what is kept between runs.
};

using FileToolCall = ToolCallOf<FileToolsSlice>;

std::vector<ToolOf<FileToolsSlice>> file_tools();

/// The FIR filters, or a convolver package.
ToolOutcome export_filters(const FileToolCall& call);

/// One file for each list of IIR filters in force.
ToolOutcome export_iir(const FileToolCall& call);

/// The predicted impulse response of the whole loudspeaker.
ToolOutcome export_total_ir(const FileToolCall& call);

/// The detailed report, as text or PDF.
ToolOutcome export_report(const FileToolCall& call);

/// A FusionAmp's configuration, new or patched, or only the check of its constraints.
ToolOutcome export_hfd(const FileToolCall& call);

/// A driver's measured impulse responses.
ToolOutcome export_measurement(const FileToolCall& call);

/// The library of microphone calibrations, and who uses each.
ToolOutcome list_mic_calibrations(const FileToolCall& call);

/// Adds a maker's file to that library.
ToolOutcome import_mic_calibration(const FileToolCall& call);

} // namespace korvel::agent
