#pragma once

#include "dsp3/model.h"
#include "dsp3/records.h"

#include <optional>
#include <vector>

/// The device settings that a user edits, and the patch that writes some of them.
namespace korvel::dsp3 {

/// The editable settings of a module, from its status.
struct DeviceSettings {
    std::optional<PowerMode> power_mode; ///< None for a code that is neither.
    std::uint8_t power_mode_code = 0;
    bool signal_detection = true;
    std::uint8_t auto_power_off_min = 15;
    std::uint8_t detection_on_level = 1;
    std::uint8_t detection_off_level = 1;
    bool wake_on_mains = true;
    StartVolume start_volume = StartVolumeFixed{};
    std::array<double, 3> volume_offsets_db{};
    bool slave = false;
    bool soft_clip = false;
    std::uint8_t display_brightness = 15;
    std::uint8_t display_dimmed = 6;
    std::uint8_t standby_led = 0;
    bool bridged_1_2 = false;
    std::optional<bool> bridged_3_4; ///< DSP3-224 only.
    bool is_224 = false;

    /// The settings of the status.
    static DeviceSettings from_status(const StatusReport& status, bool is_224);

    bool operator==(const DeviceSettings&) const = default;
};

/// The display's two brightness levels, 0 to 15.
struct DisplayBrightness {
    std::uint8_t max = 15;
    std::uint8_t dim = 6;
    bool operator==(const DisplayBrightness&) const = default;
};

struct DetectionLevels {
    std::uint8_t on = 1;
    std::uint8_t off = 1;
    bool operator==(const DetectionLevels&) const = default;
};

/// Changes to a module's settings; an absent field stays as the module has it.
struct SettingsPatch {
    std::optional<PowerMode> power_mode;
    std::optional<bool> signal_detection;
    std::optional<std::uint8_t> auto_power_off_min;
    std::optional<DetectionLevels> detection_levels;
    std::optional<bool> wake_on_mains;
    std::optional<StartVolume> start_volume;
    std::array<std::optional<double>, 3> volume_offsets_db{};
    std::optional<bool> slave;
    std::optional<bool> soft_clip;
    std::optional<DisplayBrightness> display;
    std::optional<std::uint8_t> standby_led;
    std::optional<bool> bridged_1_2;
    std::optional<bool> bridged_3_4;

    bool is_empty() const { return *this == SettingsPatch{}; }

    /// The protection items that writing the patch needs, each once, in the module's order.
    std::vector<ProtectionItem> write_groups() const;

    bool operator==(const SettingsPatch&) const = default;
};

/// A patch of every setting whose value passes its check.
SettingsPatch to_patch(const DeviceSettings& settings);

/// The patch that sets only the start volume.
SettingsPatch start_volume_patch(StartVolume start_volume);

/// Checks every field of a patch, naming the first that is out of range.
Dsp3Status check_patch(const SettingsPatch& patch, Dsp3Model model);

} // namespace korvel::dsp3
