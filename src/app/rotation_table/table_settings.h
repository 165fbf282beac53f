#pragma once

#include "app/filters/value_range.h"
#include "base/result.h"
#include "devices/rotation_table/table_link.h"
#include "project/settings/rotation_table_settings.h"

#include <cstdint>
#include <limits>
#include <optional>

/// The rules of the rotation tables' settings, and the times that a rotation should take.
namespace korvel::app {

/// The Pololu Tic's positions at -180° and +180°, in microsteps: a turn of at least one step, so that each angle
/// has its own position and the table turns the way the user expects.
inline constexpr OrderedEnds tic_range_ends{
    {double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())}, 1};

/// The ranges of the tables' settings, which the panel offers and the rules below hold a stored value to.
inline constexpr ValueRange spl_speed_range_deg_s{1, 50};
inline constexpr ValueRange spl_acceleration_range_deg_s2{0.5, 25};
inline constexpr ValueRange spl_settling_range_s{1, 10};
inline constexpr ValueRange comxim_settling_range_s{0, 10};
inline constexpr ValueRange comxim_speed_level_range{0, 127};
/// The time allowed beyond the time that a rotation should take, of the SPL Turntable and the ComXim tables.
inline constexpr ValueRange timeout_margin_range_s{2, 60};

/// The SPL Turntable's settings within their ranges; a value that is no number takes its default.
project::SplTurntableSettings limited_spl_settings(project::SplTurntableSettings settings);

/// The time, in seconds, that the SPL Turntable takes for a rotation at its speed and acceleration, plus its margin.
double estimate_rotation_time(const project::SplTurntableSettings& settings, double rotation_deg);

/// The time, in seconds, that a ComXim table may take for a rotation: half as long again as its slowest model's until
/// Korvel has timed it, then the slowest model's, or half as long again as the slowest speed that Korvel timed it at
/// when that takes longer; plus the margin.
double comxim_move_deadline(const project::ComXimSettings& settings, double rotation_deg,
                            std::optional<double> timed_speed_deg_s = std::nullopt);

/// The time, in seconds, that a rotation takes from standstill to standstill at a top speed and an acceleration (a
/// trapezoidal profile, or a triangular one when the rotation is too short to reach full speed).
double travel_time_s(double rotation_deg, double speed_deg_s, double acceleration_deg_s2);

/// The time that GRBL takes for a rotation at the feed of its moves, 6° a second, or slower when its own rate
/// limit ("$110") is lower, ramped at its acceleration ("$120") when it said them; with room to spare, and never
/// under 30 s.
double grbl_move_deadline(double rotation_deg, const std::optional<devices::Travel>& travel);

/// The most characters of a ComXim table's address: a host name's 253, a colon and a port.
inline constexpr std::size_t max_comxim_address_characters = 259;

/// "host:port" for a ComXim table's address; an empty text is the table's factory address, and a host alone takes port
/// 8181. Any other text, or a longer one, gives why it is not an address, in the current language.
PhraseResult<std::string> normalize_comxim_address(std::string_view text);

/// "ComXim {model}, firmware {}", or what of it is known.
std::string comxim_firmware_label(const std::optional<std::string>& model, const std::optional<std::string>& firmware);

/// What the scan of an IR window takes from the connected table's kind, settings and travel.
struct TableTiming {
    project::RotationTableKind kind = project::RotationTableKind::Grbl;
    double settle_s = 0.5;
    double tolerance_deg = 1.0;
    std::optional<devices::Travel> travel;   ///< As the controller said it, when it did.
    std::optional<double> timed_speed_deg_s; ///< As Korvel timed a table that does not say it.

    /// The deadline of a rotation, in seconds: how long it should take, plus 3 s.
    double deadline_s(const project::RotationTableSettings& settings, double rotation_deg) const;
};

/// The timing of a controller kind, with the travel that the connected controller said.
TableTiming table_timing(project::RotationTableKind kind, const project::RotationTableSettings& settings,
                         const std::optional<devices::Travel>& travel = std::nullopt);

} // namespace korvel::app
