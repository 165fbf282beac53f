#pragma once

#include "agent/tools/change.h"
#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "base/job.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace korvel::app {
class FileReading;
} // namespace korvel::app

/// The tools that work on a driver's measurements without measuring.
namespace korvel::agent {

/// What the measurement tools read and change, and the opening of a driver's window, which the assembling code binds.
struct MeasurementToolsSlice {
    project::Project& project;
    project::Settings& settings; ///< The graphs' direction follows the measurements; the calibrations are read.
    engine::Engine& engine;
    const capture::AudioManager& audio;
    app::WindowState& windows;
    app::IrSessions& ir_sessions;
    view::Toasts& toasts;
    app::FileReading& reading;                                ///< Imported files are read off the interface thread.
    const WakeUp& wake_up;                                    ///< Asks for the frame in which the files read land.
    const std::optional<std::filesystem::path>& project_file; ///< Where the project was opened from or saved to.
    Commits commits;
    /// Opens the driver's window with its sweep, as the side panel does; an open window keeps what the user set there.
    std::function<void(std::size_t driver)> open_driver_ir_window;

    /// What a change of the measurements tells once it has taken effect.
    ChangeSlice change() const { return {project, engine, toasts, project_file, commits}; }
};

using MeasurementToolCall = ToolCallOf<MeasurementToolsSlice>;

std::vector<ToolOf<MeasurementToolsSlice>> measurement_tools();

/// Imports files, each at the angle that its name gives.
ToolOutcome import_measurements(const MeasurementToolCall& call);

/// Deletes one measurement, or all those off axis.
ToolOutcome delete_measurement(const MeasurementToolCall& call);

/// Mirrors the measurements of one plane.
ToolOutcome complete_by_symmetry(const MeasurementToolCall& call);

/// The report of a driver's measurement settings.
ToolOutcome get_measurement_settings(const MeasurementToolCall& call);

/// Sets, changes, shares or removes a driver's SPL calibration, or opens the panel that measures one.
ToolOutcome set_spl_calibration(const MeasurementToolCall& call);

/// Changes the settings that are given, and answers with that report.
ToolOutcome apply_measurement_settings(const MeasurementToolCall& call);

} // namespace korvel::agent
