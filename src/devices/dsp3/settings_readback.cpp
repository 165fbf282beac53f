#include "devices/dsp3/settings_readback.h"

namespace korvel::devices::dsp3 {

std::vector<NotKept> settings_not_kept(const ::korvel::dsp3::SettingsPatch& patch,
                                       const ::korvel::dsp3::DeviceSettings& read) {
    std::vector<NotKept> items;
    const ::korvel::dsp3::DisplayBrightness shown{read.display_brightness, read.display_dimmed};
    if (patch.display && *patch.display != shown)
        items.emplace_back(not_kept::Display{*patch.display, shown});
    if (patch.standby_led && *patch.standby_led != read.standby_led)
        items.emplace_back(not_kept::StandbyLed{*patch.standby_led, read.standby_led});
    return items;
}

} // namespace korvel::devices::dsp3
