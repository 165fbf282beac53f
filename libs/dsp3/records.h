#pragma once

#include "dsp3/eq.h"
#include "dsp3/model.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// What a module reports: who it is, how it is, and its stored blocks.
namespace korvel::dsp3 {

/// An amplifier module on the board: its type code and value byte.
struct AmplifierModule {
    std::uint8_t type = 0;
    std::uint8_t value = 0;

    bool operator==(const AmplifierModule&) const = default;
};

/// A tri-state of the board's fittings: 0 off, 1 on, 2 not reported.
inline constexpr std::uint8_t fitting_not_reported = 2;

/// What the module said about itself when it was identified.
struct Dsp3Identity {
    bool is_224 = false;
    Version firmware;
    std::uint8_t protocol_major = 0;
    std::uint8_t protocol_minor = 0;
    std::uint8_t product_code = 0;
    std::uint8_t product_variant = 0;
    std::string serial;
    std::string hypex_name;
    std::string oem_name;
    std::uint8_t outputs = 0; ///< 0 when not reported.
    bool has_fir = true;
    std::uint8_t option_flags = 0; ///< Bit 1 DIGIN board, bit 2 SUBIN board, bit 4 OLED display at power-up.
    std::uint8_t channel_3 = fitting_not_reported;
    std::uint8_t fan = fitting_not_reported;
    std::vector<AmplifierModule> amplifiers;

    Dsp3Model model() const { return is_224 ? Dsp3Model::Dsp3_224 : Dsp3Model::Dsp3_213; }
    bool operator==(const Dsp3Identity&) const = default;
};

/// Whether the protocol has a delay that all outputs share: 5.6 on a DSP3-213, 1.2 on a DSP3-224, or later.
bool has_common_delay(const Dsp3Identity& identity);

/// One temperature sensor: state 0 valid, 2 or 3 sensor fault.
struct TemperatureSensor {
    std::uint8_t state = 0;
    std::int8_t celsius = 0;

    bool operator==(const TemperatureSensor&) const = default;
};

/// How a module starts its volume.
struct StartVolumeLast {
    bool operator==(const StartVolumeLast&) const = default;
};
struct StartVolumeFixed {
    double db = -40.0;
    bool operator==(const StartVolumeFixed&) const = default;
};
using StartVolume = std::variant<StartVolumeLast, StartVolumeFixed>;

/// How the module sleeps; another code than the two named is kept as it was read.
enum class PowerMode : std::uint8_t { Standby = 0, LowPower = 1 };

/// The channel of the digital input that a DSP3-213 plays; codes above 4 are kept as read.
enum class ChannelSelect : std::uint8_t { Left = 0, Right = 1, LeftRight = 2, UserMixer = 3, MixerOff = 4 };

/// The filter of a DSP3-213's DAC chip; codes above 4 are kept as read.
enum class DacFilter : std::uint8_t { ShortDelaySharp = 0, ShortDelaySlow = 1, Sharp = 2, Slow = 3, SuperSlow = 4 };

/// Whether a code read from the module is one of the named values (0 to `last`).
template <class E>
constexpr bool named_code(E value, E last) {
    return static_cast<std::uint8_t>(value) <= static_cast<std::uint8_t>(last);
}

/// The bits of `StatusReport::settings_flags`.
enum SettingsBit : std::uint16_t {
    signal_detection_bit = 1U << 0,
    bridged_1_2_bit = 1U << 1,
    slave_bit = 1U << 2,
    wake_on_mains_bit = 1U << 3,
    soft_clip_bit = 1U << 4,
    subin_absolute_bit = 1U << 5, ///< DSP3-213 only.
    flag_213_6_bit = 1U << 6,     ///< DSP3-213 only; carried unchanged.
    flag_213_7_bit = 1U << 7,     ///< DSP3-213 only; carried unchanged.
    bridged_3_4_bit = 1U << 8,    ///< DSP3-224 only.
};

/// The bits of a preset's configuration byte above its forced input.
enum PresetConfigBit : std::uint8_t {
    preset_eq_on_bit = 1U << 4,
    volume_lock_bit = 1U << 5,
    preset_flag_bit = 1U << 6, ///< Carried unchanged.
    source_lock_bit = 1U << 7,
};

/// The module's state, as its status reply gives it.
struct StatusReport {
    double volume_db = -40.0;
    double actual_volume_db = -40.0;
    bool global_mute = false;
    std::vector<bool> output_mutes;
    std::uint8_t preset = 1; ///< 1 to 3.
    bool preset_loading = false;
    /// Per preset: low four bits the forced input, bit 4 the equalizer on, bit 5 volume lock, bit 7 source lock.
    std::array<std::uint8_t, 3> preset_config{};
    InputCode input_setting;
    InputCode active_input;
    std::uint32_t digital_rate_hz = 0;
    bool signal_detected = false;
    bool slave = false;

    // The device settings.
    std::uint16_t settings_flags = signal_detection_bit | wake_on_mains_bit; ///< `SettingsBit`s.
    std::uint8_t power_mode = 0;
    std::uint8_t auto_power_off_min = 15;
    std::uint8_t detection_on_level = 1;
    std::uint8_t detection_off_level = 1;
    StartVolume start_volume = StartVolumeFixed{};
    std::array<double, 3> volume_offsets_db{};
    std::uint8_t display_brightness = 15;
    std::uint8_t display_dimmed = 6;
    std::uint8_t standby_led = 0;
    // DSP3-213 only.
    std::uint8_t channel_select = static_cast<std::uint8_t>(ChannelSelect::LeftRight);
    std::uint8_t dac_filter = 0;
    std::uint8_t dac_sound_quality = 1;
    std::uint8_t dac_fir_mode = 0;
    bool motion_feedback = false;

    std::vector<TemperatureSensor> temperatures;
    std::uint8_t fan_level = 0;
    bool too_hot = false;      ///< The amplifiers are off.
    bool hot = false;          ///< Derated by 6 dB.
    bool sensor_fault = false; ///< A temperature sensor failed.
    std::uint16_t health = 0;
    std::vector<std::uint16_t> input_meters;
    std::vector<std::uint16_t> output_meters;

    bool is_protected = false; ///< A password is set.
    bool unlocked = false;     ///< This connection has unlocked it.
    std::uint16_t allowed = 0; ///< Bit n: `ProtectionItem` n may change while locked.

    bool operator==(const StatusReport&) const = default;
};

/// What a module's protection is now.
struct ProtectionState {
    std::uint16_t allowed = 0;
    bool password_set = false;
    bool unlocked = false;

    bool operator==(const ProtectionState&) const = default;
};

/// The limiter of one output of a DSP3-224.
struct LimiterOutput {
    double power_w = 100.0;
    double impedance_ohm = 4.0;
    std::uint16_t attack_code = 49;
    std::uint8_t decay = 12;
    bool enabled = true;

    bool operator==(const LimiterOutput&) const = default;
};

/// One load of a DSP3-213's shared limiter.
struct LimiterLoad {
    double power_w = 100.0;
    double impedance_ohm = 4.0;

    bool operator==(const LimiterLoad&) const = default;
};

struct LimiterPerOutput {
    std::array<LimiterOutput, 4> outputs;
    bool operator==(const LimiterPerOutput&) const = default;
};
struct LimiterShared {
    std::array<LimiterLoad, 3> loads;
    double attack_ms = 0.3;
    double release_ms = 99.9;
    bool operator==(const LimiterShared&) const = default;
};

/// A module's soft-clip limiter: per output on a DSP3-224, shared on a DSP3-213.
using LimiterSettings = std::variant<LimiterPerOutput, LimiterShared>;

/// The default limiter of the model.
LimiterSettings default_limiter(Dsp3Model model);

/// The attack time in ms of the module's attack code: that of the nearest code of its table (0 counts as 1, codes
/// above 10000 as 10000).
double limiter_time_from_raw(std::uint16_t code);

/// The attack code whose time is nearest `time_ms` (the shorter time on a tie); refused when not finite or not
/// positive.
Dsp3Result<std::uint16_t> limiter_time_to_raw(double time_ms);

/// The highest power that the model's limiter takes: 1200 W on a DSP3-224, 1000 W on a DSP3-213.
double limiter_max_power_w(Dsp3Model model);

/// Block 0x66: the limiter and the loads it was computed from.
struct HardwareBlock {
    LimiterSettings limiter = LimiterShared{};

    bool operator==(const HardwareBlock&) const = default;
};

/// The limiter of a module's block 0x66 as the block holds it, or the model's defaults without a block.
LimiterSettings dsp3_limiter_settings(const std::optional<HardwareBlock>& block, Dsp3Model model);

/// Where an output of a preset takes its signal from.
enum class RouteSource : std::uint8_t { Left = 0, Right = 1, Mixer = 2, Unknown = 3 };

struct OutputRoute {
    RouteSource source = RouteSource::Left;
    std::uint8_t raw = 0;
    bool operator==(const OutputRoute&) const = default;
};

/// The routing of one preset: four outputs and the mixer's linear gains.
struct PresetRouting {
    std::array<OutputRoute, 4> outputs{};
    double mixer_left = 1.0;
    double mixer_right = 1.0;
    double mixer_sum = 0.0;
    bool operator==(const PresetRouting&) const = default;
};

/// Block 0x67: routing and fittings.
struct RoutingBlock {
    std::array<PresetRouting, 3> presets{};
    std::vector<AmplifierModule> amplifiers;
    std::uint8_t fan = 0;
    std::uint8_t channel_3 = fitting_not_reported;
    bool operator==(const RoutingBlock&) const = default;
};

/// Checks a routing before it is written: mixer gains finite and within ±16 (stored as 8.24), no unknown route.
std::expected<void, std::string> check_routing(const RoutingBlock& routing);

/// What a clone copies from one module to another.
struct SettingsSnapshot {
    Dsp3Model model = Dsp3Model::Dsp3_213;
    StatusReport settings; ///< The device settings, preset locks and forced inputs.
    std::optional<HardwareBlock> hardware;
    std::optional<RoutingBlock> routing;
    std::array<InputEqRecord, 3> equalizers{};

    bool operator==(const SettingsSnapshot&) const = default;
};

/// The three inputs forced by the presets, from a word whose byte p - 1 is preset p's configuration byte.
std::array<InputCode, 3> split_preset_input_codes(std::uint32_t word);

/// The module's faults, in English: "OK" only when the health word is 0 and no temperature flag is set.
std::vector<std::string> health_items(Dsp3Model model, const StatusReport& status);

} // namespace korvel::dsp3
