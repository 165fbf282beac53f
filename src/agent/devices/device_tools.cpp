#include "agent/devices/device_tools.h"

#include "agent/devices/audio_setup.h"
#include "agent/devices/turntable.h"

#include <algorithm>

namespace korvel::agent {

std::vector<Tool> device_tools() {
    std::vector<Tool> tools = preference_tools();
    std::ranges::move(audio_setup_tools(), std::back_inserter(tools));
    std::ranges::move(soundcard_calibration_tools(), std::back_inserter(tools));
    std::ranges::move(turntable_tools(), std::back_inserter(tools));
    return tools;
}

} // namespace korvel::agent
