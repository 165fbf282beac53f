#include "dsp3/settings.h"

#include "base/format.h"
#include "dsp3/error.h"
#include "dsp3/setting_fields.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace korvel::dsp3 {

namespace {

/// Whether the module takes the value of the field, valued as the window shows it.
bool accepted(std::string_view key, double value) {
    return setting_field(key).accepted.contains(value);
}

bool valid_start_volume(const StartVolume& start) {
    const auto* fixed = std::get_if<StartVolumeFixed>(&start);
    return !fixed || accepted("start_volume_db", fixed->db);
}

bool valid_offset(double offset_db) {
    return accepted("volume_offsets_db", offset_db);
}

// An unknown code is written only when its low three bits would name a value.
template <class E>
bool writable_code(E value) {
    return (static_cast<std::uint8_t>(value) & 0x07) <= 4;
}

bool valid_dac(const DacSettings& dac) {
    return writable_code(dac.filter) && accepted("dac_sound_quality", dac.sound_quality) &&
           accepted("dac_fir_mode", dac.fir_mode);
}

bool has(std::uint16_t flags, std::uint16_t bit) {
    return (flags & bit) != 0;
}

double hundredths(double db) {
    return std::round(db * 100.0);
}

bool same_start_volume(const StartVolume& a, const StartVolume& b) {
    const auto* fa = std::get_if<StartVolumeFixed>(&a);
    const auto* fb = std::get_if<StartVolumeFixed>(&b);
    if (fa == nullptr || fb == nullptr)
        return (fa == nullptr) == (fb == nullptr);
    return hundredths(fa->db) == hundredths(fb->db);
}

/// Clears the field of the patch when the two values are alike.
template <class T>
void drop_if_same(std::optional<T>& field, bool same) {
    if (same)
        field.reset();
}

} // namespace

DeviceSettings DeviceSettings::from_status(const StatusReport& status, bool is_224) {
    const std::uint16_t flags = status.settings_flags;
    DeviceSettings settings{
        .power_mode = static_cast<PowerMode>(status.power_mode),
        .signal_detection = has(flags, signal_detection_bit),
        .auto_power_off_min = status.auto_power_off_min,
        .detection_on_level = status.detection_on_level,
        .detection_off_level = status.detection_off_level,
        .wake_on_mains = has(flags, wake_on_mains_bit),
        .start_volume = status.start_volume,
        .volume_offsets_db = status.volume_offsets_db,
        .slave = has(flags, slave_bit),
        .soft_clip = has(flags, soft_clip_bit),
        .display_brightness = status.display_brightness,
        .display_dimmed = status.display_dimmed,
        .standby_led = status.standby_led,
        .bridged_1_2 = has(flags, bridged_1_2_bit),
        .motion_feedback = status.motion_feedback,
        .is_224 = is_224,
        .flags = flags,
    };
    for (std::size_t p = 0; p < 3; ++p) {
        const std::uint8_t config = status.preset_config[p];
        settings.preset_locks[p] = {(config & volume_lock_bit) != 0, (config & source_lock_bit) != 0,
                                    (config & preset_flag_bit) != 0};
    }
    if (is_224) {
        settings.bridged_3_4 = has(flags, bridged_3_4_bit);
    } else {
        settings.subin_absolute = has(flags, subin_absolute_bit);
        settings.flag_213_6 = has(flags, flag_213_6_bit);
        settings.flag_213_7 = has(flags, flag_213_7_bit);
        settings.channel_select = static_cast<ChannelSelect>(status.channel_select);
        settings.dac =
            DacSettings{static_cast<DacFilter>(status.dac_filter), status.dac_sound_quality, status.dac_fir_mode};
    }
    return settings;
}

std::vector<ProtectionItem> SettingsPatch::write_groups() const {
    std::vector<ProtectionItem> groups;
    const auto present = [](const auto& v) { return v.has_value(); };
    const bool device_settings = power_mode || signal_detection || auto_power_off_min || detection_levels ||
                                 wake_on_mains || start_volume || display || standby_led || subin_absolute ||
                                 flag_213_6 || flag_213_7 || std::ranges::any_of(volume_offsets_db, present) ||
                                 std::ranges::any_of(preset_locks, present);
    if (device_settings)
        groups.push_back(ProtectionItem::DeviceSettings);
    if (soft_clip)
        groups.push_back(ProtectionItem::SoftclipLim);
    if (bridged_1_2 || bridged_3_4)
        groups.push_back(ProtectionItem::Btl);
    if (slave)
        groups.push_back(ProtectionItem::MasterSlave);
    if (dac)
        groups.push_back(ProtectionItem::DacFilter);
    if (channel_select)
        groups.push_back(ProtectionItem::DigitalLeftRight);
    if (motion_feedback)
        groups.push_back(ProtectionItem::MotionFeedback);
    return groups;
}

SettingsPatch to_patch(const DeviceSettings& settings) {
    SettingsPatch patch{
        .signal_detection = settings.signal_detection,
        .detection_levels = DetectionLevels{settings.detection_on_level, settings.detection_off_level},
        .wake_on_mains = settings.wake_on_mains,
        .slave = settings.slave,
        .soft_clip = settings.soft_clip,
        .display = DisplayBrightness{settings.display_brightness, settings.display_dimmed},
        .standby_led = settings.standby_led,
        .bridged_1_2 = settings.bridged_1_2,
    };
    if (named_code(settings.power_mode, PowerMode::LowPower))
        patch.power_mode = settings.power_mode;
    if (accepted("auto_power_off_min", settings.auto_power_off_min))
        patch.auto_power_off_min = settings.auto_power_off_min;
    if (valid_start_volume(settings.start_volume))
        patch.start_volume = settings.start_volume;
    for (std::size_t p = 0; p < 3; ++p) {
        if (valid_offset(settings.volume_offsets_db[p]))
            patch.volume_offsets_db[p] = settings.volume_offsets_db[p];
        const PresetLocks& locks = settings.preset_locks[p];
        patch.preset_locks[p] =
            PresetLocks{locks.volume_lock && settings.slave, locks.source_lock && settings.slave, locks.flag};
    }
    if (settings.is_224) {
        patch.bridged_3_4 = settings.bridged_3_4.value_or(false);
        return patch;
    }
    patch.subin_absolute = settings.subin_absolute;
    patch.flag_213_6 = settings.flag_213_6;
    patch.flag_213_7 = settings.flag_213_7;
    patch.motion_feedback = settings.motion_feedback;
    if (settings.channel_select && writable_code(*settings.channel_select))
        patch.channel_select = settings.channel_select;
    if (settings.dac && valid_dac(*settings.dac))
        patch.dac = settings.dac;
    return patch;
}

SettingsPatch settings_changes(const DeviceSettings& baseline, const DeviceSettings& edited) {
    SettingsPatch patch = to_patch(edited);
    const DeviceSettings& b = baseline;
    const DeviceSettings& e = edited;
    drop_if_same(patch.power_mode, b.power_mode == e.power_mode);
    drop_if_same(patch.signal_detection, b.signal_detection == e.signal_detection);
    drop_if_same(patch.auto_power_off_min, b.auto_power_off_min == e.auto_power_off_min);
    drop_if_same(patch.detection_levels,
                 b.detection_on_level == e.detection_on_level && b.detection_off_level == e.detection_off_level);
    drop_if_same(patch.wake_on_mains, b.wake_on_mains == e.wake_on_mains);
    drop_if_same(patch.start_volume, same_start_volume(b.start_volume, e.start_volume));
    for (std::size_t p = 0; p < 3; ++p) {
        drop_if_same(patch.volume_offsets_db[p],
                     hundredths(b.volume_offsets_db[p]) == hundredths(e.volume_offsets_db[p]));
        drop_if_same(patch.preset_locks[p], b.preset_locks[p] == e.preset_locks[p]);
    }
    drop_if_same(patch.slave, b.slave == e.slave);
    drop_if_same(patch.soft_clip, b.soft_clip == e.soft_clip);
    drop_if_same(patch.subin_absolute, b.subin_absolute == e.subin_absolute);
    drop_if_same(patch.flag_213_6, b.flag_213_6 == e.flag_213_6);
    drop_if_same(patch.flag_213_7, b.flag_213_7 == e.flag_213_7);
    drop_if_same(patch.display, b.display_brightness == e.display_brightness && b.display_dimmed == e.display_dimmed);
    drop_if_same(patch.standby_led, b.standby_led == e.standby_led);
    drop_if_same(patch.channel_select, b.channel_select == e.channel_select);
    drop_if_same(patch.dac, b.dac == e.dac);
    drop_if_same(patch.bridged_1_2, b.bridged_1_2 == e.bridged_1_2);
    drop_if_same(patch.bridged_3_4, b.bridged_3_4.value_or(false) == e.bridged_3_4.value_or(false));
    drop_if_same(patch.motion_feedback, b.motion_feedback == e.motion_feedback);
    return patch;
}

SettingsPatch start_volume_patch(StartVolume start_volume) {
    return {.start_volume = start_volume};
}

std::vector<ProtectionItem> defaults_write_groups(bool all, Dsp3Model model) {
    using enum ProtectionItem;
    const bool is_213 = model == Dsp3Model::Dsp3_213;
    std::vector<ProtectionItem> groups{DeviceSettings, SoftclipLim, Btl, MasterSlave};
    if (is_213)
        groups.insert(groups.end(), {DacFilter, DigitalLeftRight});
    if (all) {
        groups.insert(groups.end(), {Preset, VolumeMute, InputSource, UploadFilters, Equalizer});
        if (!is_213)
            groups.push_back(Routing);
    }
    return groups;
}

Dsp3Status check_patch(const SettingsPatch& patch, Dsp3Model model) {
    const bool is_224 = model == Dsp3Model::Dsp3_224;
    const auto check = [](std::string_view key, double value) -> Dsp3Status {
        if (accepted(key, value))
            return {};
        return fail(Dsp3Error::out_of_range(key, value));
    };
    const auto code = [](auto value) { return static_cast<double>(value); };
    std::vector<std::pair<std::string_view, double>> values;
    if (patch.power_mode)
        values.emplace_back("power_mode", code(*patch.power_mode));
    if (patch.start_volume)
        if (const auto* fixed = std::get_if<StartVolumeFixed>(&*patch.start_volume))
            values.emplace_back("start_volume_db", fixed->db);
    for (const auto& offset : patch.volume_offsets_db)
        if (offset)
            values.emplace_back("volume_offsets_db", *offset);
    if (patch.auto_power_off_min)
        values.emplace_back("auto_power_off_min", *patch.auto_power_off_min);
    if (patch.detection_levels) {
        values.emplace_back("detection_on_level", patch.detection_levels->on + 1.0);
        values.emplace_back("detection_off_level", patch.detection_levels->off + 1.0);
    }
    if (patch.display) {
        values.emplace_back("display_brightness", patch.display->max);
        values.emplace_back("display_dimmed", patch.display->dim);
    }
    if (patch.standby_led)
        values.emplace_back("standby_led", *patch.standby_led);
    for (const auto& [key, value] : values)
        if (auto checked = check(key, value); !checked)
            return checked;
    if (patch.detection_levels)
        if (const auto refused = order_refusal(DeviceSettings{.detection_on_level = patch.detection_levels->on,
                                                              .detection_off_level = patch.detection_levels->off}))
            return fail(Dsp3Error::invalid(*refused));
    // The module may hold codes that nobody offers; one is written back only where its low bits name a value.
    if (patch.dac && !writable_code(patch.dac->filter))
        return fail(Dsp3Error::out_of_range("dac_filter", code(patch.dac->filter)));
    if (patch.dac)
        for (const auto& [key, value] :
             {std::pair{"dac_sound_quality", patch.dac->sound_quality}, std::pair{"dac_fir_mode", patch.dac->fir_mode}})
            if (auto checked = check(key, value); !checked)
                return checked;
    if (patch.channel_select && !writable_code(*patch.channel_select))
        return fail(Dsp3Error::out_of_range("digital_input", code(*patch.channel_select)));
    if (patch.bridged_3_4 && !is_224)
        return fail(Dsp3Error::unsupported("the DSP3-213 has no bridged outputs 3 and 4"));
    if (is_224 && (patch.dac || patch.channel_select || patch.subin_absolute || patch.flag_213_6 || patch.flag_213_7 ||
                   patch.motion_feedback))
        return fail(Dsp3Error::unsupported("the DSP3-224 has no DAC, channel select or SUBIN settings"));
    return {};
}

} // namespace korvel::dsp3
