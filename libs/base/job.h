#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "base/stop_token.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvel::inline base {

/// Asks the interface thread for a frame; it may be called from any thread, and may be empty.
using WakeUp = std::function<void()>;

/// The thread of a `Job`, apart from the type of its result.
class JobThread {
public:
    JobThread();
    JobThread(std::string_view name, std::move_only_function<void()> body, WakeUp wake_up);
    JobThread(JobThread&&) noexcept;
    JobThread& operator=(JobThread&&) noexcept;
    ~JobThread();

    bool started() const { return state_ != nullptr; }
    bool finished() const;
    void cancel();
    void abandon();
    /// Waits for the end, becomes idle, and tells whether the body threw.
    Status join();

private:
    struct State;
    friend bool join_abandoned_jobs_for(Duration limit);
    /// Keeps an abandoned job, forgets those that have ended, and tells whether any is left.
    static bool collect(std::unique_ptr<State> abandoned);

    std::unique_ptr<State> state_;
};

/// Work on a named thread of its own, with one result. The work owns its inputs and polls `stop_requested()`, or the
/// `StopToken` that it may take as its argument. If no thread can be started, that is logged and it runs at once.
/// Destroying or replacing a job cancels it and waits for it.
template <class T>
class Job {
public:
    /// An idle job.
    Job() = default;

    /// Starts the work; `wake_up` is called once its outcome can be taken.
    template <class Work>
    Job(std::string_view name, Work work, WakeUp wake_up = {})
        : value_(std::make_shared<std::optional<T>>()),
          thread_(
              name,
              [value = value_, work = std::move(work)]() mutable {
                  if constexpr (std::is_invocable_v<Work&, const StopToken&>)
                      value->emplace(work(*current_stop_token()));
                  else
                      value->emplace(work());
              },
              std::move(wake_up)) {}

    /// Whether the job was started and its outcome has not been taken.
    bool active() const { return thread_.started(); }

    /// Whether the outcome is there to be taken.
    bool finished() const { return thread_.finished(); }

    /// Raises the work's stop token; its outcome still arrives.
    void cancel() { thread_.cancel(); }

    /// Cancels the work and becomes idle without waiting. Its outcome is dropped, and `wake_up` is no longer called.
    void abandon() {
        thread_.abandon();
        value_.reset();
    }

    /// Nothing while the job runs or is idle; then, once, its value, or why it ended without one.
    std::optional<Result<T>> poll() {
        if (!finished())
            return std::nullopt;
        return std::optional<Result<T>>(std::in_place, wait());
    }

    /// Waits for the outcome of an active job.
    Result<T> wait() {
        const Status ended = thread_.join();
        const std::shared_ptr<std::optional<T>> value = std::move(value_);
        if (!ended)
            return Result<T>(std::unexpect, ended.error());
        return Result<T>(std::in_place, std::move(**value));
    }

private:
    std::shared_ptr<std::optional<T>> value_;
    JobThread thread_;
};

/// Waits at most this long for them, and tells whether they have all ended. A process whose jobs have not may not
/// return from `main`, whose end would wait for them: it ends with `std::_Exit`.
bool join_abandoned_jobs_for(Duration limit);

} // namespace korvel::inline base
