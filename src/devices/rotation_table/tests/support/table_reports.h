#pragma once

#include "base/clock.h"
#include "base/tests/support/test_clocks.h"
#include "devices/rotation_table/table_link.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace korvel::devices::testing {

/// The time of each report of a table on a clock, stamped on the worker's thread as it reports: the moment that the
/// worker told it in the worker's own time, however late a busy machine lets the test take it in.
class ReportTimes {
public:
    explicit ReportTimes(const Clock& clock) : clock_(clock) {}
    ReportTimes(const ReportTimes&) = delete;
    ReportTimes& operator=(const ReportTimes&) = delete;

    /// What the table calls after each report; it must not outlive this.
    WakeUp wake_up();
    /// When the table made its report of this rank, counted from 0 in the order of all its reports.
    Instant of(std::size_t rank) const;

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stamped_;
    std::vector<Instant> times_;
};

/// A clock that the worker's waits drive, for a simulated table and Korvel's worker, and the time of each report on it.
struct TableTime {
    WaitClock clock;
    ReportTimes reports{clock};
};

/// The same on a clock that holds while Korvel's worker or the simulated table is busy, for a table on a line inside
/// the process: every time measured is then the table's own, however busy the machine.
struct LockstepTime {
    LockstepClock clock;
    ReportTimes reports{clock};
};

/// Follows the reports of a table as the interface thread would, for a test that waits for a state.
struct TableWatch {
    explicit TableWatch(const RotationTable& watched, const ReportTimes* report_times = nullptr)
        : table(watched), times(report_times) {}

    /// Takes the reports in until the condition holds; false after the time-out, given for an idle machine and the
    /// release build, which the sanitizer and the load stretch.
    bool until(const std::function<bool()>& condition,
               std::chrono::steady_clock::duration timeout = std::chrono::seconds(10));
    bool until_ready() {
        return until([&] { return ready || closed; }) && ready;
    }

    /// When the fault of this rank was told, on the clock of the report times given.
    Instant fault_at(std::size_t fault) const { return times->of(fault_reports.at(fault)); }

    const RotationTable& table;
    const ReportTimes* times;
    bool ready = false;
    std::optional<Ready> identity;
    float position_deg = 0.0F;
    bool position_known = true;
    bool moving = false;
    std::optional<bool> energized;
    std::string condition_text;  ///< What keeps the controller from turning, in English; empty while nothing does.
    std::vector<Phrase> notices; ///< The mishaps included.
    std::vector<Phrase> mishaps;
    std::vector<Phrase> faults;
    std::vector<std::size_t> fault_reports; ///< The rank of each fault among all the reports.
    std::vector<std::size_t> stop_reports;  ///< Of each `Moving{false}`: where a move was said to end.
    std::vector<std::size_t> late_arrival_reports;
    std::optional<Phrase> closed;
    std::optional<double> timed_speed_deg_s;
    std::vector<TableReport> all; ///< Every report, in order.
};

/// The rotations by which a ComXim table's end is judged, from 5° to 180°, as a table meets them: fresh, each the
/// first of its connection (those of 10° or more also say a stray end sooner than the fastest table turns them:
/// `stale_end_after_s` after the command under 45°, 0.3 s into the others), or timed by a 90° rotation first.
/// `connect` opens a connection whose table stands at 0° and says the stray end given; `turn` turns the table by a
/// rotation from where it stands, and tells whether to go on.
void walk_arrival_rotations(bool timed, double stale_end_after_s,
                            const std::function<void(std::optional<double> stray_end_after_s)>& connect,
                            const std::function<bool(double rotation_deg)>& turn);

} // namespace korvel::devices::testing
