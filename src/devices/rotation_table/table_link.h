#pragma once

#include "base/channel.h"
#include "base/job.h"
#include "base/language.h"
#include "project/settings/rotation_table_settings.h"

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <variant>

/// A rotation table's controller, driven by a worker thread of its own: the interface thread posts commands and takes
/// the reports in each frame, and never waits for the table.
namespace korvel::devices {

using project::RotationTableKind;

// ---- Commands, from the interface thread to the worker ----

/// GRBL: one line of G-code, sent as it stands.
struct SendLine {
    std::string line;
};
/// Pololu Tic: the position to go to, in its steps.
struct SetTargetSteps {
    std::int32_t steps;
};
/// ComXim and SPL Turntable: the angle to go to, in degrees.
struct GoToAngle {
    float angle_deg;
};
/// Stops a rotation where the table is, and reads back where that is when the controller can say it.
struct Halt {};
/// The position where the table stands becomes 0°.
struct SetZero {};
/// Pololu Tic: energize the motor (and leave safe start), or release it.
struct Energize {
    bool on;
};
/// Asks the controller where it is; the answer comes as a `Position`.
struct ReadPosition {};
/// New settings of a ComXim table.
struct ApplyComXimSettings {
    project::ComXimSettings settings;
};

using TableCommand =
    std::variant<SendLine, SetTargetSteps, GoToAngle, Halt, SetZero, Energize, ReadPosition, ApplyComXimSettings>;

// ---- Reports, from the worker to the interface thread ----

/// How fast a controller turns the table, as it says itself.
struct Travel {
    double max_speed_deg_s;
    double acceleration_deg_s2;
};

/// The controller answered and takes commands.
struct Ready {
    std::optional<std::string> model;
    std::optional<std::string> firmware;
    std::optional<Travel> travel;
};
struct Position {
    float angle_deg;
};
/// The controller can no longer say where the table stands, until its 0° is set again where it stands.
struct AngleUnknown {};
struct Moving {
    bool moving;
};
struct Energized {
    bool energized;
};

/// How a kept message is shown.
enum class NoticeKind : std::uint8_t { Plain, Warning, Error, Success };

/// Something to tell the user, which changes nothing.
struct Notice {
    NoticeKind kind;
    Phrase text;
};
/// What keeps the controller from turning the table, as it says itself: an alarm with its code and meaning, a held
/// move, an open safety door, sleep, or no answer. An empty text: it takes moves again.
struct Condition {
    Phrase text;
    /// What it tells is no bar to a move: a Tic that waits in safe start, which the next move leaves.
    bool takes_moves = false;
};
/// Something went wrong with the table; a running scan stops on it.
struct Fault {
    Phrase text;
    /// The fault leaves the table's angle unknown, as `AngleUnknown` does: one report, so that the interface never
    /// sees the one without the other.
    bool angle_lost = false;
};
/// Something that went wrong and righted itself, which no fault names: told in the tab, and in the answer of the move
/// or the measurement that it came in. An error of the controller that came and went between two readings, or a
/// rotation said to have ended that went on after it (`late_arrival`): the table stands at its target only now, and
/// what was done there since its first end (a settling, a capture) is to be done again.
struct Mishap {
    Phrase text;
    bool late_arrival = false;
};
/// How fast the table turns as Korvel has timed its rotations, when the controller does not say it: the slowest
/// speed seen, in degrees a second.
struct TimedSpeed {
    double slowest_deg_s;
};
/// The worker has ended: the connection failed, was lost, or was closed. Nothing is connected any more.
struct Closed {
    Phrase reason; ///< Empty when it was closed from Korvel.
};

using TableReport = std::variant<Ready, Position, AngleUnknown, Moving, Energized, Condition, Notice, Fault, Mishap,
                                 TimedSpeed, Closed>;

/// The two ends of a worker's channels, as the worker holds them.
struct WorkerEnds {
    std::shared_ptr<Channel<TableCommand>> commands;
    std::shared_ptr<Channel<TableReport>> reports;
    WakeUp wake_up;

    /// Sends a report and asks the interface thread for a frame.
    void report(TableReport report) const;

    /// Whether a stop waits among the commands that are left as Korvel lets go of the table, which are dropped: a
    /// stop that was asked for must still reach the table before its link closes.
    bool halt_left() const;
};

/// A connected controller. Dropping it closes the connection and waits for its worker.
class RotationTable {
public:
    /// The work of a worker: it returns why the connection ended, or nothing when Korvel closed it.
    using Body = std::move_only_function<Phrase(const WorkerEnds&, std::stop_token)>;

    /// Starts the worker. It reports `Ready` once the controller answers, and `Closed` when it ends.
    RotationTable(RotationTableKind kind, std::string_view thread_name, Body body, WakeUp wake_up);
    RotationTable(const RotationTable&) = delete;
    RotationTable& operator=(const RotationTable&) = delete;
    ~RotationTable();

    RotationTableKind kind() const { return kind_; }

    /// Posts a command and returns at once; a worker that has ended drops it.
    void send(TableCommand command) const;

    /// The reports that came since the last call, oldest first.
    std::deque<TableReport> take_reports() const { return reports_->drain(); }

private:
    RotationTableKind kind_;
    std::shared_ptr<Channel<TableCommand>> commands_;
    std::shared_ptr<Channel<TableReport>> reports_;
    std::jthread worker_;
};

} // namespace korvel::devices
