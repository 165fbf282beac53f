#pragma once

#include "agent/tools/tool.h"

/// The tools of the set-up around a measurement: the audio devices and Korvel's own settings.
namespace korvel::agent {

std::vector<Tool> device_tools();

std::vector<Tool> preference_tools();

std::vector<Tool> soundcard_calibration_tools();

/// Korvel's general and graph settings and the defaults of new projects, as a report.
std::string describe_preferences(const app::KorvelApp& app);

} // namespace korvel::agent
