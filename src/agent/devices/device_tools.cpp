#include "agent/devices/device_tools.h"

#include <algorithm>

namespace korvel::agent {

std::vector<Tool> device_tools() {
    std::vector<Tool> tools = preference_tools();
    return tools;
}

} // namespace korvel::agent
