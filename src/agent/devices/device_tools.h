#pragma once

#include "agent/tools/commits.h"
#include "agent/tools/tool.h"
#include "app/parts.h"
#include "project/change.h"

#include <functional>

namespace korvel::app {
struct LoopbackCalibration;
struct Setting;
struct SettingChoice;
} // namespace korvel::app

/// The tools of the set-up around a measurement: the audio devices and Korvel's own settings.
namespace korvel::agent {

/// The table of settings, reading and changing the application's own: some of its rows are kept outside the settings
/// file's record, and a change sets off what follows from it across the application.
struct SettingValues {
    std::function<double(const app::Setting&)> get;
    std::function<const app::SettingChoice*(const app::Setting&)> choice; ///< In force; null if none of them.
    std::function<void(const app::Setting&, double)> set; ///< Stores a checked value and sets off its effect.
};

/// What the tools of the audio devices, the sound-card calibration and the settings read and change.
struct DeviceToolsSlice {
    project::Settings& settings;
    /// Reports what a calibration saved changed, as `Commits::report`: the curves are computed again.
    std::function<void(project::Change)> report;
    capture::AudioManager& audio;
    app::LoopbackCalibration& loopback;
    app::WindowState& windows; ///< The settings window, shown on its calibration tab during a measurement.
    view::Toasts& toasts;
    StateSaving save_state; ///< Saves a change at once.
    SettingValues values;
};

using DeviceToolCall = ToolCallOf<DeviceToolsSlice>;

/// The tools of the audio devices, the sound-card calibration and Korvel's settings.
std::vector<ToolOf<DeviceToolsSlice>> device_tools();

std::vector<ToolOf<DeviceToolsSlice>> preference_tools();

std::vector<ToolOf<DeviceToolsSlice>> soundcard_calibration_tools();

/// Korvel's general and graph settings and the defaults of new projects, as a report.
std::string describe_preferences(const project::Settings& settings, const SettingValues& values);

} // namespace korvel::agent
