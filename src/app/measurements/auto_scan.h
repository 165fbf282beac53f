#pragma once

#include "app/parts.h"
#include "base/clock.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

/// The auto-scan of an impulse-response window: the table turns to each angle of a range, settles, and a capture is
/// taken there; at the end, or when anything goes wrong, the table goes back to 0°.
namespace korvel::app {

struct IrWindow;
struct IrWindowContext;

/// Where a scan is. The angle is the one of the queue, before the scan's direction is applied.
namespace scan_state {
struct Idle {};
struct Moving {
    std::int32_t angle_deg;
    Instant since;
};
struct Settling {
    std::int32_t angle_deg;
    Instant since;
};
struct Measuring {
    std::int32_t angle_deg;
};
} // namespace scan_state

using AutoScanState = std::variant<scan_state::Idle, scan_state::Moving, scan_state::Settling, scan_state::Measuring>;

/// A window's scan, for as long as the window is open.
struct AutoScan {
    bool active = false;
    std::uint64_t id = 0; ///< Of this scan, the latest of the window; every scan of the program has its own.
    AutoScanState state;
    std::deque<std::int32_t> queue;        ///< The angles still to measure; the first is the current target.
    std::int32_t direction = 1;            ///< -1 when the table must turn the other way for the angles to be right.
    double deadline_s = 30.0;              ///< For the current move.
    std::uint64_t fault_count = 0;         ///< The table's, when this move began.
    std::uint64_t late_arrival_count = 0;  ///< The table's, as the scan last saw it.
    std::optional<std::string> last_error; ///< Why the last scan stopped, in English.
    std::optional<double> measured_table_angle; ///< Where the table said it was when the capture under way began.
};

/// The angles of the window's range that the driver has no measurement for yet: 0, then the positive, then the
/// negative ones.
std::deque<std::int32_t> scan_queue(const IrWindow& window);

/// Starts a scan of the window's range, unless every angle is measured.
void start_auto_scan(const IrWindow& window);

/// Stops the scan and sends the table home; `why` becomes its last error.
void stop_auto_scan(const IrWindow& window, std::string_view why);

/// Stops the scan of a driver that goes away (removed, replaced by undo or by another project) and sends the table
/// home, as closing its window does; the return home goes on without it.
void drop_auto_scan(const IrWindowContext& context, std::size_t driver_index);

/// Stops every scan and a return home, and the table where it is, when the program is asked to end: the question
/// about unsaved changes may wait long, and the table does not turn meanwhile.
void stop_auto_scans_for_exit(RotationTableState& table, const project::Project& project, IrSessions& sessions);

/// The reason of a stop by the Stop button or the closing of the window.
inline constexpr std::string_view stopped_in_korvel = "stopped in Korvel (Stop, or the IR Management window closed)";
inline constexpr std::string_view stopped_by_space = "stopped in Korvel (Space)";
inline constexpr std::string_view stopped_for_exit = "stopped in Korvel (the program was asked to close)";

/// Sends the table to 0° and follows its way there. Does nothing while no table is connected.
void send_table_home(const IrWindowContext& context);

/// Whether the IR window of any driver runs its scan.
bool auto_scan_running(const project::Project& project, const IrSessions& sessions);

/// The application's call in every frame: moves each scan on, and follows the table's return home.
void step_auto_scans(const IrWindowContext& context);

/// The state's text, as the window shows it: "Moving to 30°…".
std::string auto_scan_state_text(const AutoScanState& state);

} // namespace korvel::app
