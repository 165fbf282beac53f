#include "audio/device.h"

#include <algorithm>
#include <set>

namespace korvel::audio {

std::vector<std::uint32_t> AudioDeviceInfo::sample_rates() const {
    std::set<std::uint32_t> rates;
    for (const DeviceMode& mode : modes)
        rates.insert(mode.sample_rate);
    return {rates.begin(), rates.end()};
}

std::uint16_t AudioDeviceInfo::max_channels() const {
    return modes.empty() ? 0 : std::ranges::max(modes, {}, &DeviceMode::max_channels).max_channels;
}

} // namespace korvel::audio
