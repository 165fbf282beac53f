#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::inline base {

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;

/// A duration in seconds.
constexpr double to_seconds(Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

/// A number of seconds as a duration.
constexpr Duration from_seconds(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

/// Where deadlines and time-outs get the time from, so that a test can supply its own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;

    /// A thread waited this long for something from outside: bytes from a link, a command, a device's answer. The
    /// machine's clock moved on by itself meanwhile; a clock that its threads' waits drive moves on by it.
    virtual void waited(Duration /*span*/) const {}

    /// Calls `wait`, which blocks for up to `span` for something from outside, and tells the clock how long it waited:
    /// what it really took, within `span`, so that a thread that the machine held up longer loses no time.
    template <class Wait>
    decltype(auto) wait_at_most(Duration span, Wait&& wait) const {
        const auto started = std::chrono::steady_clock::now();
        decltype(auto) result = std::forward<Wait>(wait)();
        waited(std::min<Duration>(std::chrono::steady_clock::now() - started, span));
        return result;
    }
};

/// The machine's monotonic clock.
const Clock& real_clock();

/// Measures how long something really takes, for the log.
class Stopwatch {
public:
    double seconds() const { return to_seconds(std::chrono::steady_clock::now() - start_); }
    double milliseconds() const { return 1e3 * seconds(); }

private:
    Instant start_ = std::chrono::steady_clock::now();
};

/// The local date and time now, in the notation of `strftime`.
std::string local_time_text(const char* pattern);

/// The date and time now in UTC, in the notation of `strftime`.
std::string utc_time_text(const char* pattern);

} // namespace korvel::inline base
