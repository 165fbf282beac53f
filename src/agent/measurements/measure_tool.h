#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/params.h"
#include "agent/tools/tool.h"
#include "app/measurements/measurement_list.h"
#include "app/parts.h"
#include "base/clock.h"
#include "project/project.h"
#include "project/settings/audio_settings.h"

#include <functional>

namespace korvel::app {
struct AssistantStatus;
struct RotationTableState;
} // namespace korvel::app

/// The assistant measures a driver with a sweep, as the Measure button of its impulse-response window does.
namespace korvel::agent {

/// What the measure and scan tools read and change, and the driver's window and captures, which they start as its
/// buttons do.
struct MeasureToolsSlice {
    const project::Project& project;
    const project::AudioSettings& audio_settings;
    const capture::AudioManager& audio;
    app::WindowState& windows;               ///< A scan sets the range of the driver's window.
    app::IrSessions& ir_sessions;            ///< A scan shows the off-axis angles there.
    app::RotationTableState& rotation_table; ///< A measurement tells what went wrong with it and righted itself.
    app::AssistantStatus& assistant;         ///< Keeps the scan that wait_for_scan follows.
    const Clock& clock;
    Commits commits;
    /// Opens the driver's window with its sweep, as the side panel does; an open window keeps what the user set there.
    std::function<void(std::size_t driver)> open_driver_ir_window;
    /// Starts a capture of the driver in a direction, as the window's Measure button does once allowed.
    std::function<void(std::size_t driver, app::MeasurementAxis axis, std::int32_t angle_deg)> start_measurement;
    /// Starts the scan of the range set in the driver's window, as its Scan button does.
    std::function<void(std::size_t driver)> start_auto_scan;
};

using MeasureToolCall = ToolCallOf<MeasureToolsSlice>;

std::vector<ToolOf<MeasureToolsSlice>> measure_tools();

/// measure_turntable and wait_for_scan: a scan of a plane with the turntable, and its progress.
std::vector<ToolOf<MeasureToolsSlice>> scan_tools();

/// The plane of a measurement: "horizontal" (the default, also for a value that is no text) or "vertical".
std::optional<app::MeasurementAxis> read_measure_plane(ParamReader& read);

/// Why no sweep could start with the audio setup on the devices as last listed, judged as the Audio settings judge it;
/// nothing when one could. A tool asks it before it asks the user, so that no sweep is allowed that cannot play.
Status audio_setup_can_measure(const capture::AudioManager& audio);

/// The driver of the call, once its IR window is open and idle, or why it cannot be measured now.
Result<std::size_t> driver_ready_to_measure(const MeasureToolsSlice& slice, const Json& params);

/// Identifies the measurement that a driver holds in a direction: nothing when it holds none there, or an empty one.
/// It reads at most the first 8192 samples, so a new capture is told from the old one without hashing it all.
std::optional<std::uint64_t> measurement_fingerprint(const project::Project& project, std::size_t driver_index,
                                                     app::AnglePair angles);

/// The sweep, the output and the microphone that a capture of the driver would use, one line each, for the user.
Phrase describe_measure_setup(const app::WindowState& windows, const project::AudioSettings& audio,
                              std::size_t driver_index);

/// Asks the user, and measures the driver at an angle once they allow it.
ToolOutcome measure(const MeasureToolCall& call);

} // namespace korvel::agent
