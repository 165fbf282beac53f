#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace korvel::project {

/// A Hypex FusionAmp module.
enum class DeviceModel : std::uint8_t { FA122, FA123, FA251, FA252, FA253, FA501, FA502, FA503 };

/// The names of the modules, in the order of `DeviceModel`.
inline constexpr std::array<std::string_view, 8> device_model_names{"FA122", "FA123", "FA251", "FA252",
                                                                    "FA253", "FA501", "FA502", "FA503"};

/// The name on a module.
constexpr std::string_view device_model_name(DeviceModel model) {
    return device_model_names[static_cast<std::size_t>(model)];
}

/// A module's number of outputs: the digit that ends its name.
constexpr std::size_t channel_count(DeviceModel model) {
    return static_cast<std::size_t>(device_model_name(model).back() - '0');
}

/// Where an amplifier runs its FIR: once at the input, or once per output.
enum class FirPosition : std::uint8_t { Input, Output };

/// The length of an amplifier's FIR at its input, at each output, and where it runs none.
inline constexpr std::uint32_t fusionamp_input_taps = 4500;
inline constexpr std::uint32_t fusionamp_output_taps = 1500;
inline constexpr std::uint32_t fusionamp_unused_taps = 16;

/// The longest delay of an amplifier's output.
inline constexpr double fusionamp_max_delay_ms = 19.2;

/// The `fs_idx` of an amplifier's 93 750 Hz.
inline constexpr std::size_t fusionamp_fs_idx = 3;

/// Drivers with their own filters, followed by the global ones.
struct LoudspeakerDesign {
    bool operator==(const LoudspeakerDesign&) const = default;
};

/// Measurement positions that are averaged; only the global filters apply.
struct RoomCalibration {
    bool operator==(const RoomCalibration&) const = default;
};

/// Loudspeaker design within the limits of an amplifier.
struct HypexFusionAmp {
    DeviceModel model = DeviceModel::FA122;
    FirPosition fir_position = FirPosition::Input;

    bool operator==(const HypexFusionAmp&) const = default;
};

/// What a project is for; it never changes.
using ProjectMode = std::variant<LoudspeakerDesign, RoomCalibration, HypexFusionAmp>;

} // namespace korvel::project
