#pragma once

#include "dsp3/model.h"
#include "dsp3/records.h"

#include <optional>
#include <vector>

/// The device settings that a user edits, and the patch that writes some of them.
namespace korvel::dsp3 {

/// The locks of one preset of a slave, and a third flag that is carried unchanged.
struct PresetLocks {
    bool volume_lock = false;
    bool source_lock = false;
    bool flag = false;

    bool operator==(const PresetLocks&) const = default;
};

/// The DAC chip's settings of a DSP3-213, which are written together.
struct DacSettings {
    DacFilter filter = DacFilter::ShortDelaySharp;
    std::uint8_t sound_quality = 1; ///< 1 to 3.
    std::uint8_t fir_mode = 0;      ///< 0 to 7.

    bool operator==(const DacSettings&) const = default;
};

/// The editable settings of a module, from its status. Fields that one model lacks are absent.
struct DeviceSettings {
    PowerMode power_mode = PowerMode::Standby; ///< Another code than the two named is kept as read.
    bool signal_detection = true;
    std::uint8_t auto_power_off_min = 15;
    std::uint8_t detection_on_level = 1; ///< Raw 0 to 3, shown 1 to 4.
    std::uint8_t detection_off_level = 1;
    bool wake_on_mains = true;
    StartVolume start_volume = StartVolumeFixed{};
    std::array<double, 3> volume_offsets_db{};
    bool slave = false;
    bool soft_clip = false;
    std::array<PresetLocks, 3> preset_locks{};
    std::optional<bool> subin_absolute; ///< DSP3-213 only.
    std::optional<bool> flag_213_6;     ///< DSP3-213 only; carried unchanged.
    std::optional<bool> flag_213_7;     ///< DSP3-213 only; carried unchanged.
    std::uint8_t display_brightness = 15;
    std::uint8_t display_dimmed = 6;
    std::uint8_t standby_led = 0;                ///< 0 off, 1 100 %, 2 50 %, 3 25 %.
    std::optional<ChannelSelect> channel_select; ///< DSP3-213 only.
    std::optional<DacSettings> dac;              ///< DSP3-213 only.
    bool bridged_1_2 = false;
    std::optional<bool> bridged_3_4; ///< DSP3-224 only.
    bool motion_feedback = false;
    bool is_224 = false;
    std::uint16_t flags = 0; ///< The raw flag word.

    /// The settings of a module's status.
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
    std::array<std::optional<PresetLocks>, 3> preset_locks{};
    std::optional<bool> subin_absolute;
    std::optional<bool> flag_213_6;
    std::optional<bool> flag_213_7;
    std::optional<DisplayBrightness> display;
    std::optional<std::uint8_t> standby_led;
    std::optional<ChannelSelect> channel_select;
    std::optional<DacSettings> dac;
    std::optional<bool> bridged_1_2;
    std::optional<bool> bridged_3_4;
    std::optional<bool> motion_feedback;

    bool is_empty() const { return *this == SettingsPatch{}; }

    /// The protection items that writing the patch needs, each once, in the module's order.
    std::vector<ProtectionItem> write_groups() const;

    bool operator==(const SettingsPatch&) const = default;
};

/// A patch of every setting whose value passes its check. A preset's locks are written set only on a slave.
SettingsPatch to_patch(const DeviceSettings& settings);

/// The patch of what `edited` changes from `baseline`: start volumes and offsets compare to 0.01 dB.
SettingsPatch settings_changes(const DeviceSettings& baseline, const DeviceSettings& edited);

/// The patch that sets only the start volume.
SettingsPatch start_volume_patch(StartVolume start_volume);

/// The items that writing the factory defaults needs; `all` adds the presets, inputs, filters and equalizer.
std::vector<ProtectionItem> defaults_write_groups(bool all, Dsp3Model model);

/// Checks every field of a patch, naming the first that is out of range.
Dsp3Status check_patch(const SettingsPatch& patch, Dsp3Model model);

} // namespace korvel::dsp3
