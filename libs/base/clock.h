#pragma once

#include <atomic>
#include <chrono>
#include <string>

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

    /// A thread has just waited up to `span` for something from outside: bytes from a link, a command, a device's
    /// answer. The machine's clock moved on by itself meanwhile; a clock that its threads' waits drive moves on by
    /// `span`.
    virtual void waited(Duration /*span*/) const {}
};

/// The machine's monotonic clock.
const Clock& real_clock();

/// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(ticks_.load())); }
    void advance(Duration step) { ticks_ += step.count(); }

private:
    std::atomic<Duration::rep> ticks_ = Duration(std::chrono::hours(1)).count();
};

/// A clock that moves on only as a thread waits on it, by the whole of each wait however long it really took, so that
/// a worker's time-outs, and a simulated device that reads the same clock, run in the worker's own time however busy
/// the machine is.
class WaitClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(ticks_.load())); }
    void waited(Duration span) const override { ticks_ += span.count(); }

private:
    mutable std::atomic<Duration::rep> ticks_ = Duration(std::chrono::hours(1)).count();
};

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
