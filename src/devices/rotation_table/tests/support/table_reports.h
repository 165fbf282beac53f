#pragma once

#include "devices/rotation_table/table_link.h"

#include <chrono>
#include <functional>

namespace korvel::devices::testing {

/// Follows the reports of a table as the interface thread would, for a test that waits for a state.
struct TableWatch {
    explicit TableWatch(const RotationTable& watched) : table(watched) {}

    /// Takes the reports in until the condition holds; false after the time-out, given for an idle machine and the
    /// release build, which the sanitizer and the load stretch.
    bool until(const std::function<bool()>& condition,
               std::chrono::steady_clock::duration timeout = std::chrono::seconds(10));
    bool until_ready() {
        return until([&] { return ready || closed; }) && ready;
    }

    const RotationTable& table;
    bool ready = false;
    std::optional<Ready> identity;
    float position_deg = 0.0F;
    bool position_known = true;
    bool moving = false;
    std::optional<bool> energized;
    std::string condition_text; ///< What keeps the controller from turning, in English; empty while nothing does.
    std::vector<Phrase> notices;
    std::vector<Phrase> faults;
    std::optional<Phrase> closed;
    std::optional<double> timed_speed_deg_s;
    std::vector<TableReport> all; ///< Every report, in order.
};

} // namespace korvel::devices::testing
