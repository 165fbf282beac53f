#pragma once

#include "records/describe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The rotation tables' settings as the user left them; a controller brings its own copy into range.
namespace korvel::project {

/// A rotation table's controller.
enum class RotationTableKind : std::uint8_t { Grbl, PololuTic, SplTurntable, ComXim };

/// The name under which a controller is shown and stored.
std::string_view display_name(RotationTableKind kind);

/// Where a ComXim table listens on its own Wi-Fi network.
inline constexpr std::string_view comxim_factory_address = "192.168.181.181:8181";

/// How the SPL Turntable moves.
struct SplTurntableSettings {
    float max_speed = 12.5F;   ///< Degrees per second.
    float acceleration = 3.1F; ///< Degrees per second squared.
    bool inverted = false;
    float settling_s = 1.5F;       ///< The wait between a rotation and the measurement.
    float timeout_margin_s = 8.0F; ///< Allowed beyond the time a rotation should take.

    bool operator==(const SplTurntableSettings&) const = default;
};

/// How a ComXim table moves.
struct ComXimSettings {
    std::optional<std::uint8_t> speed; ///< The table's own level; none keeps the one set by its remote control.
    bool inverted = false;
    float settling_s = 1.0F;
    float timeout_margin_s = 10.0F;

    bool operator==(const ComXimSettings&) const = default;
};

/// The Rotation Table tab of the settings window.
struct RotationTableSettings {
    RotationTableKind rotation_table_serial_controller = RotationTableKind::Grbl;
    bool rotation_table_deenergize_after_scan = false;
    std::int32_t rotation_table_tic_min = -105600; ///< The Pololu Tic's position at -180°, in microsteps.
    std::int32_t rotation_table_tic_max = 105600;  ///< Its position at +180°.
    SplTurntableSettings rotation_table_spl;
    ComXimSettings rotation_table_comxim;
    bool rotation_table_comxim_wifi = false;
    std::string rotation_table_comxim_address{comxim_factory_address};

    bool operator==(const RotationTableSettings&) const = default;
};

records::Codec<RotationTableKind> describe(records::Of<RotationTableKind>);
records::Codec<SplTurntableSettings> describe(records::Of<SplTurntableSettings>);
records::Codec<ComXimSettings> describe(records::Of<ComXimSettings>);

} // namespace korvel::project
