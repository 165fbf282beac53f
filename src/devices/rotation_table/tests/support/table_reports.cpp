#include "devices/rotation_table/tests/support/table_reports.h"

#include "base/overloaded.h"
#include "base/tests/support/wait_limit.h"

#include <stdexcept>
#include <thread>

namespace korvel::devices::testing {

WakeUp ReportTimes::wake_up() {
    return [this] {
        const Instant now = clock_.now();
        {
            const std::scoped_lock lock(mutex_);
            times_.push_back(now);
        }
        stamped_.notify_all();
    };
}

Instant ReportTimes::of(std::size_t rank) const {
    std::unique_lock lock(mutex_);
    // The stamp follows its report at once, on the worker's thread.
    if (!stamped_.wait_for(lock, testing_support::scaled(std::chrono::seconds(10)),
                           [&] { return times_.size() > rank; }))
        throw std::logic_error("a report was never stamped");
    return times_[rank];
}

bool TableWatch::until(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout) {
    const testing_support::WaitLimit limit(timeout);
    while (true) {
        for (TableReport& report : table.take_reports()) {
            all.push_back(report);
            std::visit(Overloaded{
                           [&](const Ready& answer) {
                               ready = true;
                               identity = answer;
                           },
                           [&](const Position& at) {
                               position_deg = at.angle_deg;
                               position_known = true;
                           },
                           [&](const AngleUnknown&) { position_known = false; },
                           [&](const Moving& now) {
                               moving = now.moving;
                               if (!now.moving)
                                   stop_reports.push_back(all.size() - 1);
                           },
                           [&](const Energized& now) { energized = now.energized; },
                           [&](const Condition& now) { condition_text = now.text.en; },
                           [&](const Notice& notice) { notices.push_back(notice.text); },
                           [&](const Fault& fault) {
                               faults.push_back(fault.text);
                               fault_reports.push_back(all.size() - 1);
                               position_known = position_known && !fault.angle_lost;
                           },
                           [&](const Mishap& mishap) {
                               notices.push_back(mishap.text);
                               mishaps.push_back(mishap.text);
                               if (mishap.late_arrival)
                                   late_arrival_reports.push_back(all.size() - 1);
                           },
                           [&](const TimedSpeed& speed) { timed_speed_deg_s = speed.slowest_deg_s; },
                           [&](const Closed& end) { closed = end.reason; },
                       },
                       report);
        }
        if (condition())
            return true;
        if (limit.passed())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void walk_arrival_rotations(bool timed, double stale_end_after_s,
                            const std::function<void(std::optional<double> stray_end_after_s)>& connect,
                            const std::function<bool(double rotation_deg)>& turn) {
    constexpr double rotations_deg[] = {5.0, 10.0, 45.0, 90.0, 180.0};
    if (timed) {
        connect(std::nullopt);
        if (!turn(90.0))
            return;
    }
    for (const double rotation_deg : rotations_deg) {
        if (!timed)
            connect(rotation_deg < 10.0 ? std::nullopt : std::optional(rotation_deg < 45.0 ? stale_end_after_s : 0.3));
        if (!turn(rotation_deg))
            return;
    }
}

} // namespace korvel::devices::testing
