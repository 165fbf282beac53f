#pragma once

#include <cstdint>
#include <variant>

namespace korvel::project {

/// A Hypex FusionAmp module.
enum class DeviceModel : std::uint8_t { FA122, FA123, FA251, FA252, FA253, FA501, FA502, FA503 };

/// Where an amplifier runs its FIR: once at the input, or once per output.
enum class FirPosition : std::uint8_t { Input, Output };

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
