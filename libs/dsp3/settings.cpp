#include "dsp3/settings.h"

#include "base/format.h"
#include "dsp3/error.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp3 {

namespace {

bool valid_start_volume(const StartVolume& start) {
    const auto* fixed = std::get_if<StartVolumeFixed>(&start);
    return !fixed || (std::isfinite(fixed->db) && fixed->db >= -96.0 && fixed->db <= 18.0);
}

bool valid_offset(double offset_db) {
    return std::isfinite(offset_db) && std::abs(offset_db) <= 24.0;
}

} // namespace

DeviceSettings DeviceSettings::from_status(const StatusReport& status, bool is_224) {
    const std::uint16_t flags = status.settings_flags;
    DeviceSettings settings{
        .power_mode_code = status.power_mode,
        .signal_detection = (flags & signal_detection_bit) != 0,
        .auto_power_off_min = status.auto_power_off_min,
        .detection_on_level = status.detection_on_level,
        .detection_off_level = status.detection_off_level,
        .wake_on_mains = (flags & wake_on_mains_bit) != 0,
        .start_volume = status.start_volume,
        .volume_offsets_db = status.volume_offsets_db,
        .slave = (flags & slave_bit) != 0,
        .soft_clip = (flags & soft_clip_bit) != 0,
        .display_brightness = status.display_brightness,
        .display_dimmed = status.display_dimmed,
        .standby_led = status.standby_led,
        .bridged_1_2 = (flags & bridged_1_2_bit) != 0,
        .is_224 = is_224,
    };
    if (status.power_mode <= 1)
        settings.power_mode = static_cast<PowerMode>(status.power_mode);
    if (is_224)
        settings.bridged_3_4 = (flags & bridged_3_4_bit) != 0;
    return settings;
}

std::vector<ProtectionItem> SettingsPatch::write_groups() const {
    std::vector<ProtectionItem> groups;
    const bool device_settings = power_mode || signal_detection || auto_power_off_min || detection_levels ||
                                 wake_on_mains || start_volume || display || standby_led ||
                                 std::ranges::any_of(volume_offsets_db, [](const auto& v) { return v.has_value(); });
    if (device_settings)
        groups.push_back(ProtectionItem::DeviceSettings);
    if (soft_clip)
        groups.push_back(ProtectionItem::SoftclipLim);
    if (bridged_1_2 || bridged_3_4)
        groups.push_back(ProtectionItem::Btl);
    if (slave)
        groups.push_back(ProtectionItem::MasterSlave);
    return groups;
}

SettingsPatch to_patch(const DeviceSettings& settings) {
    SettingsPatch patch{
        .power_mode = settings.power_mode,
        .signal_detection = settings.signal_detection,
        .detection_levels = DetectionLevels{settings.detection_on_level, settings.detection_off_level},
        .wake_on_mains = settings.wake_on_mains,
        .slave = settings.slave,
        .soft_clip = settings.soft_clip,
        .display = DisplayBrightness{settings.display_brightness, settings.display_dimmed},
        .standby_led = settings.standby_led,
        .bridged_1_2 = settings.bridged_1_2,
    };
    if (settings.auto_power_off_min >= 1 && settings.auto_power_off_min <= 240)
        patch.auto_power_off_min = settings.auto_power_off_min;
    if (valid_start_volume(settings.start_volume))
        patch.start_volume = settings.start_volume;
    for (std::size_t p = 0; p < 3; ++p)
        if (valid_offset(settings.volume_offsets_db[p]))
            patch.volume_offsets_db[p] = settings.volume_offsets_db[p];
    if (settings.is_224)
        patch.bridged_3_4 = settings.bridged_3_4.value_or(false);
    return patch;
}

SettingsPatch start_volume_patch(StartVolume start_volume) {
    return {.start_volume = start_volume};
}

Dsp3Status check_patch(const SettingsPatch& patch, Dsp3Model model) {
    if (patch.start_volume && !valid_start_volume(*patch.start_volume))
        return fail(Dsp3Error::out_of_range("start volume (dB)", std::get<StartVolumeFixed>(*patch.start_volume).db));
    for (const auto& offset : patch.volume_offsets_db)
        if (offset && !valid_offset(*offset))
            return fail(Dsp3Error::out_of_range("preset volume offset (dB)", *offset));
    if (patch.auto_power_off_min && (*patch.auto_power_off_min < 1 || *patch.auto_power_off_min > 240))
        return fail(Dsp3Error::out_of_range("auto power off (min)", *patch.auto_power_off_min));
    if (patch.detection_levels && (patch.detection_levels->on > 3 || patch.detection_levels->off > 3))
        return fail(Dsp3Error::invalid("signal detection levels are 0 to 3"));
    if (patch.display && (patch.display->max > 15 || patch.display->dim > 15))
        return fail(Dsp3Error::invalid("display brightness is 0 to 15"));
    if (patch.standby_led && *patch.standby_led > 3)
        return fail(Dsp3Error::out_of_range("standby LED", *patch.standby_led));
    if (patch.bridged_3_4 && model != Dsp3Model::Dsp3_224)
        return fail(Dsp3Error::unsupported("the DSP3-213 has no bridged outputs 3 and 4"));
    return {};
}

} // namespace korvel::dsp3
