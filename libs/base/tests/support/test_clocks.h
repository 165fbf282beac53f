#pragma once

#include "base/clock.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

/// Clocks that tests drive: time that moves only when told, or only as the threads that run on it wait.
namespace korvel::inline base {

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

} // namespace korvel::inline base
