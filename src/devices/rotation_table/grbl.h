#pragma once

#include "base/clock.h"
#include "devices/rotation_table/byte_link.h"
#include "devices/rotation_table/table_link.h"

#include <functional>
#include <optional>

/// A GRBL board that drives the table's motor as its X axis, one unit a degree.
namespace korvel::devices {

/// What one status report of GRBL says.
struct GrblStatus {
    std::string state;             ///< "Idle", "Run", "Hold", "Alarm"...
    std::optional<int> state_code; ///< "Hold:0": the hold is complete, the motor stands; "Hold:1": it still brakes.
    std::optional<double> machine_x;
    std::optional<double> work_x;
    std::optional<double> work_offset_x;
};

/// Reads "<Idle|MPos:1.000,0.000,0.000|FS:0,0|WCO:0.000,0.000,0.000>", or the older form with commas between fields.
std::optional<GrblStatus> parse_grbl_status(std::string_view line);

/// The feed of the table's moves, in degrees a minute, within the rate that the board's "$110" allows.
inline constexpr double grbl_move_feed_deg_min = 360.0;

/// The move of the table to an angle: "G1X30.0F360", at `grbl_move_feed_deg_min`.
std::string grbl_move_line(float angle_deg);

/// How GRBL's link is opened, on the worker's thread.
using LinkOpener = std::move_only_function<PhraseResult<std::unique_ptr<ByteLink>>(std::stop_token)>;

/// Connects to GRBL through the link: waits for its banner, unlocks an alarm, and takes absolute positions.
/// `port_name` names it in the messages; its time-outs run on `clock`, which outlives the table.
std::unique_ptr<RotationTable> connect_grbl(LinkOpener open, std::string port_name, WakeUp wake_up,
                                            const Clock& clock = real_clock());

} // namespace korvel::devices
