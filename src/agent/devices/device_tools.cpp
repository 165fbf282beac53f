#include "agent/devices/device_tools.h"

#include "agent/devices/audio_setup.h"

#include <algorithm>

namespace korvel::agent {

std::vector<ToolOf<DeviceToolsSlice>> device_tools() {
    std::vector<ToolOf<DeviceToolsSlice>> tools = preference_tools();
    std::ranges::move(audio_setup_tools(), std::back_inserter(tools));
    std::ranges::move(soundcard_calibration_tools(), std::back_inserter(tools));
    return tools;
}

} // namespace korvel::agent
