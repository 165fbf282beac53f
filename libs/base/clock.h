#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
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

/// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(ticks_.load())); }
    void advance(Duration step) { ticks_ += step.count(); }

private:
    std::atomic<Duration::rep> ticks_ = Duration(std::chrono::hours(1)).count();
};

/// A clock that moves on only as a thread waits on it, by what each wait took within its span, however long the
/// machine really held the thread, so that a worker's time-outs, and a simulated device that reads the same clock,
/// run in the worker's own time however busy the machine is.
class WaitClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(ticks_.load())); }
    void waited(Duration span) const override { ticks_ += span.count(); }

private:
    mutable std::atomic<Duration::rep> ticks_ = Duration(std::chrono::hours(1)).count();
};

/// A clock that moves on only while every thread that runs on it waits, and then at once to the earliest moment that
/// one of them waits for: a simulated device and the worker that speaks to it see the same time whatever the machine
/// does, and an hour of theirs passes as fast as their work allows. What their waits wait for (bytes on a simulated
/// line) is guarded by `lock()` and changed with `changed()`, so that time never moves on while something is ready for
/// one of them.
class LockstepClock final : public Clock {
public:
    Instant now() const override { return Instant(Duration(ticks_.load())); }

    /// A thread that runs on the clock as long as this lives: time holds while it does anything but wait.
    class Runner {
    public:
        explicit Runner(const LockstepClock& clock);
        ~Runner();
        Runner(const Runner&) = delete;
        Runner& operator=(const Runner&) = delete;

        /// Waits until `ready` holds, a stop is asked, or the clock comes to `until`; true when `ready` holds.
        /// `ready` is called under the clock's lock, from any thread that runs on it.
        bool wait_until(Instant until, const std::function<bool()>& ready, std::stop_token stop = {});

    private:
        friend class LockstepClock;
        const LockstepClock& clock_;
        bool waiting_ = false;
        Instant until_;
        const std::function<bool()>* ready_ = nullptr;
        const std::stop_token* stop_ = nullptr;
    };

    /// The lock of what the runners' waits read.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
    /// Something that a runner may be waiting for has changed, under `lock()`.
    void changed() const { woken_.notify_all(); }

private:
    bool holds(const Runner& runner) const;
    /// Under the lock: moves the clock on when every runner waits and none can go on.
    void step() const;

    mutable std::atomic<Duration::rep> ticks_ = Duration(std::chrono::hours(1)).count();
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
    mutable std::vector<Runner*> runners_;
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
