#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// What a module is: its model, its firmware, its inputs and its protection items.
namespace korvel::dsp3 {

/// The two boards, by their USB product id.
enum class Dsp3Model : std::uint8_t { Dsp3_213, Dsp3_224 };

inline constexpr std::uint16_t usb_vendor_id = 0x345E;
inline constexpr std::uint16_t usb_product_213 = 1000;
inline constexpr std::uint16_t usb_product_224 = 3200;
inline constexpr std::uint16_t hid_usage_page = 0xFF00;

/// The module's sample rate.
inline constexpr double sample_rate_hz = 93750.0;

/// "DSP3-213" or "DSP3-224".
std::string_view model_name(Dsp3Model model);

/// The model of a USB product id, if it is one of ours.
std::optional<Dsp3Model> model_of_product(std::uint16_t product_id);

/// The outputs of the model: 3 on a DSP3-213, 4 on a DSP3-224.
std::size_t model_output_count(Dsp3Model model);

/// The outputs that a module has: what it reports when that is from 1 to below the model's count, else the model's.
std::size_t output_count(Dsp3Model model, std::size_t reported);

/// The items of a module's password protection; item n is bit n of the `allowed` mask.
enum class ProtectionItem : std::uint8_t {
    InputSource,
    VolumeMute,
    Preset,
    DeviceSettings,
    SoftclipLim,
    Btl,
    MasterSlave,
    UploadFilters,
    UpdateFirmware,
    DacFilter,
    DigitalLeftRight,
    Equalizer,
    MotionFeedback,
    Routing,
};
inline constexpr std::size_t protection_item_count = 14;

/// The item's name as the code spells it, for logs and error details.
std::string_view protection_item_name(ProtectionItem item);

/// The bit of the item in the `allowed` mask.
constexpr std::uint16_t protection_bit(ProtectionItem item) {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(item));
}

/// A firmware or protocol version: major and minor.
struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;

    bool operator==(const Version&) const = default;
};

/// "5.83".
std::string version_text(Version version);

/// Orders versions whose minors are decimal fractions: 5.9 comes after 5.83, and 5.100 is 5.1.
int compare_versions(Version a, Version b);

/// What Korvel knows of a firmware.
enum class FirmwareClass : std::uint8_t { Known, ReleaseNotes, Newer, TooOld };

FirmwareClass classify_firmware(Dsp3Model model, Version firmware);

/// The oldest firmware that Korvel writes to: 5.7 on a DSP3-213, 1.21 on a DSP3-224.
Version oldest_writable_firmware(Dsp3Model model);

/// The module's product name for its product code and variant byte, or an "Unknown" text.
std::string product_name(std::uint8_t code, std::uint8_t variant);

/// The name of an amplifier module of the board.
std::string amplifier_name(std::uint8_t type, std::uint8_t value);

/// An input of the module: codes 0 to 8 are named, 9 is an input without a name whose number is `raw`.
struct InputCode {
    std::uint8_t code = 0;
    std::uint8_t raw = 0;

    bool operator==(const InputCode&) const = default;
};
inline constexpr std::uint8_t unknown_input_code = 9;

/// "Analogue XLR", or "unknown (12)".
std::string input_code_name(InputCode input);

/// Whether the model can select the input.
bool input_selectable(Dsp3Model model, InputCode input);

} // namespace korvel::dsp3
