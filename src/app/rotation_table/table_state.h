#pragma once

#include "app/parts.h"
#include "app/rotation_table/table_settings.h"
#include "base/clock.h"
#include "base/job.h"
#include "devices/rotation_table/connection.h"
#include "view/toasts.h"

#include <deque>
#include <memory>

namespace korvel::app {

class IrSessions;

/// One message of the table, kept for its panel.
struct TableMessage {
    devices::NoticeKind kind;
    Phrase text;
};

/// The return of the table to 0° after a scan, which goes on after the scan's window has closed.
struct ReturnHome {
    enum class Stage : std::uint8_t { Idle, Homing, SettlingAtZero };

    Stage stage = Stage::Idle;
    Instant since;
    double deadline_s = 30.0;
    std::uint64_t fault_count = 0;
    bool deenergize_after = false;
};

/// The serial controller and the port that were chosen for a connection.
struct TableChoice {
    devices::RotationTableKind serial_controller = devices::RotationTableKind::Grbl;
    std::size_t port = 0;

    bool operator==(const TableChoice&) const = default;
};

/// The connected rotation table as the interface thread knows it, from its worker's reports.
struct RotationTableState {
    /// The kept messages and faults, oldest first.
    static constexpr std::size_t kept_messages = 50;

    std::unique_ptr<devices::RotationTable> link; ///< Absent while nothing is connected.
    float position_deg = 0.0F;
    bool position_known = true; ///< False once the controller can no longer say where the table stands.
    bool moving = false;
    bool energized = false;
    bool ready = false; ///< The table answered after the connection.
    Phrase condition;   ///< What keeps the controller from turning the table, as it says; empty while it takes moves.
    bool condition_takes_moves = false; ///< What the condition tells is no bar to a move (a Tic in safe start).
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    std::optional<devices::Travel> travel;   ///< How fast the controller said it turns.
    std::optional<double> timed_speed_deg_s; ///< The slowest that Korvel timed it turning, when it does not say.
    std::optional<std::string> wifi_address; ///< Where a ComXim table is reached over Wi-Fi.
    std::deque<TableMessage> messages;
    std::deque<TableMessage> faults;
    std::uint64_t fault_count = 0; ///< Raised by every fault; a scan that sees it change stops.
    Phrase last_fault;
    std::uint64_t stop_count = 0; ///< Raised by every stop asked in Korvel; a move that sees it change was stopped.
    /// Raised whenever a rotation said to have ended turned on after it: what began at its first end begins again.
    std::uint64_t late_arrival_count = 0;
    /// What went wrong and righted itself (an error that came and went, a late arrival), the last ones kept, and how
    /// many came: a move or a measurement of the assistant tells those that came since it was last told of them.
    std::deque<TableMessage> mishaps;
    std::uint64_t mishap_count = 0;
    std::uint64_t mishaps_told = 0;
    /// Why the last connection ended, when it was not closed from Korvel. It is about the controller and port of
    /// `failed_choice`, and is let go once another one is chosen.
    std::optional<Phrase> last_failure;
    TableChoice failed_choice;

    std::size_t selected_port = 0;
    std::uint32_t grbl_baud = 115200;                   ///< Not kept between runs.
    std::optional<project::ComXimSettings> sent_comxim; ///< What the connected table was last given.

    ReturnHome return_home;

    std::vector<devices::TablePort> ports;
    std::optional<Instant> ports_listed_at;

    bool connected() const { return static_cast<bool>(link); }

    /// The first fault that came after the count was `count`: what a move or a scan that noted it was stopped by,
    /// rather than what followed from it.
    const Phrase& first_fault_since(std::uint64_t count) const;

    /// What may be said of the table's angle: nothing while a connection waits for its first answer, then its angle
    /// while the controller can say it; once the connection has ended, where it last stood. The panel and the
    /// assistant tell it by this, and never by the position alone.
    enum class Angle : std::uint8_t { NotAnswered, Known, Unknown };
    Angle angle() const {
        if (connected() && !ready)
            return Angle::NotAnswered;
        return position_known ? Angle::Known : Angle::Unknown;
    }

    /// The angle of a connected table, once it has answered and while the controller can say it.
    std::optional<float> known_position_deg() const {
        return connected() && angle() == Angle::Known ? std::optional(position_deg) : std::nullopt;
    }
    /// The kind of the connected controller; there must be one.
    devices::RotationTableKind kind() const { return link->kind(); }
    bool is(devices::RotationTableKind kind) const { return link && link->kind() == kind; }
};

/// What a connection to the table is made with.
struct TableConnector {
    RotationTableState& table;
    project::RotationTableSettings& settings; ///< The controller and its settings, which are brought into range first.
    const devices::TableHardware& hardware;
    const WakeUp& wake_up; ///< For the reports of the table's worker.
    view::Toasts& toasts;  ///< Where a failure to connect is told.
};

/// What listing the ports takes: the machine, the time, and the captures that a listing would disturb.
struct PortListing {
    const devices::TableHardware& hardware;
    const Clock& clock;
    const project::Project& project;
    const IrSessions& ir_sessions;
};

/// The mishaps that came since the last call, oldest first (of a great many, the last ones kept).
std::vector<Phrase> take_untold_mishaps(RotationTableState& table);

/// Those mishaps in English, each after " Meanwhile: ", to end an answer of the assistant; empty when none came.
std::string untold_mishaps_words(RotationTableState& table);

/// Takes the reports of the table's worker in; a connection that ended is let go, and its reason told.
void poll_rotation_table(RotationTableState& table, const project::RotationTableSettings& settings,
                         view::Toasts& toasts);

/// The ports, listed again at most every 2 s, and never while a capture runs.
const std::vector<devices::TablePort>& rotation_table_ports(RotationTableState& table, const PortListing& listing);

/// Whether the rules that let Korvel open the controllers are in place.
bool udev_rules_installed(const devices::TableHardware& hardware);

/// Connects to the port: a Tic is a Pololu Tic, a serial port is the controller that the settings name for one.
/// What was connected is closed first. How it goes shows in the table's state.
void connect_rotation_table(const TableConnector& with, const devices::TablePort& port);

/// Connects to the ComXim table over its Wi-Fi at the address of the settings, normalised and kept. Returns that
/// address, or why it is not one (nothing is connected then).
PhraseResult<std::string> connect_comxim_wifi(const TableConnector& with);

/// Tells the table to stop, and closes the connection.
void disconnect_rotation_table(RotationTableState& table);

/// Energizes or releases a Pololu Tic's motor; other tables drive their motor themselves and get nothing.
void set_tic_energized(RotationTableState& table, bool on);

/// Why a move sent to the connected table now would not be made.
struct MoveBar {
    enum class Cause : std::uint8_t {
        Condition,    ///< What its controller says keeps it from turning: an alarm, a held move, an open safety
                      ///< door, sleep, check mode, no answer, a Tic's error.
        AngleUnknown, ///< An angle that Korvel no longer knows, from which no angle can be reached.
    };
    Cause cause;
    Phrase why;
};

/// Why a move sent to the connected table now would not be made, which every front end asks before it sends one or
/// asks the user to allow one. None while the table takes a move.
std::optional<MoveBar> rotation_table_move_bar(const RotationTableState& table);

/// Sends the table to an angle, as its kind takes one: a GRBL line, a Tic's steps, or an angle.
void rotation_table_move_to(RotationTableState& table, const project::RotationTableSettings& settings, float angle_deg);

/// Stops a rotation: a Tic halts and holds, a ComXim table stops where it is, GRBL holds and drops the rest of its
/// move; the position is read back where the controller can say it.
void rotation_table_stop(RotationTableState& table);

/// What the scan and the assistant's moves take from the connected table, which there must be.
TableTiming rotation_table_timing(const RotationTableState& table, const project::RotationTableSettings& settings);

/// Makes the current position 0°.
void rotation_table_set_zero(RotationTableState& table);

/// Asks the table where it is; the answer updates the position later.
void rotation_table_read_position(const RotationTableState& table);

/// Brings the stored SPL Turntable settings into range. Korvel does not talk to an SPL Turntable yet, so there is
/// nothing to send them to.
void apply_spl_turntable_settings(project::RotationTableSettings& settings);

/// Brings the stored ComXim settings into range, and sends them to a connected ComXim table when they changed.
void apply_comxim_settings(RotationTableState& table, project::RotationTableSettings& settings);

} // namespace korvel::app
