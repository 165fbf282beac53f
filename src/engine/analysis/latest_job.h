#pragma once

#include "base/job.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace korvel::engine {

/// Background work of which only the latest counts: starting a job cancels the one in flight, whose outcome is
/// dropped. The work owns its inputs (shared buffers, never addresses into the caller's state) and polls the flag it
/// is given. A job left behind is joined before the process exits.
template <class T>
class LatestJob {
public:
    LatestJob() = default;
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;
    ~LatestJob() { cancel(); }

    /// Starts `work(cancel_flag)`, which returns a `std::optional<T>`; `wake_up` asks for a frame once it is done.
    template <class Work>
    void start(std::string_view name, Work work, WakeUp wake_up = {}) {
        cancel();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        cancel_ = flag;
        job_ = Job<std::optional<T>>(
            name, [flag, work = std::move(work)]() mutable -> std::optional<T> { return work(*flag); },
            std::move(wake_up));
    }

    /// Whether a job was started and its outcome has not been taken.
    bool running() const { return job_.active(); }

    /// Nothing while a job runs or none was started; then, once, what it gave: empty when it ended without a result
    /// (it refused, or threw).
    std::optional<std::optional<T>> poll() {
        std::optional<Result<std::optional<T>>> outcome = job_.poll();
        if (!outcome)
            return std::nullopt;
        cancel_.reset();
        if (!*outcome)
            return std::optional<T>();
        return std::move(**outcome);
    }

    /// Raises the flag of the job in flight and forgets it.
    void cancel() {
        if (cancel_)
            cancel_->store(true, std::memory_order_relaxed);
        cancel_.reset();
        if (job_.active())
            job_.abandon();
    }

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    Job<std::optional<T>> job_;
};

} // namespace korvel::engine
