#pragma once

#include "dsp3/settings.h"

#include <variant>
#include <vector>

/// What a module did not keep of a settings write: it may refuse a display or standby LED level without saying so.
namespace korvel::devices::dsp3 {

namespace not_kept {
struct Display {
    ::korvel::dsp3::DisplayBrightness written;
    ::korvel::dsp3::DisplayBrightness read;
    bool operator==(const Display&) const = default;
};
struct StandbyLed {
    std::uint8_t written = 0;
    std::uint8_t read = 0;
    bool operator==(const StandbyLed&) const = default;
};
} // namespace not_kept

using NotKept = std::variant<not_kept::Display, not_kept::StandbyLed>;

/// The values that the patch set and the settings read back differ in: the display, then the standby LED.
std::vector<NotKept> settings_not_kept(const ::korvel::dsp3::SettingsPatch& patch,
                                       const ::korvel::dsp3::DeviceSettings& read);

} // namespace korvel::devices::dsp3
