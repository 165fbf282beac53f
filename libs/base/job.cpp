#include "base/job.h"

#include "base/contract.h"
#include "base/log.h"
#include "base/thread.h"

#include <mutex>
#include <thread>
#include <vector>

namespace korvel::inline base {

struct JobThread::State {
    std::string name;
    std::move_only_function<void()> body;
    std::mutex wake_up_mutex;
    WakeUp wake_up;
    StopToken token;
    Status outcome;
    std::atomic<bool> finished = false;
    /// Last, so that it is joined before the rest is destroyed.
    std::jthread thread;

    ~State() { token.raise(); }

    void run() {
        outcome = run_guarded(name, [&] { with_stop_token(token, body); });
        // The inputs may be large: they are freed here, not on the interface thread.
        body = nullptr;
        finished = true;
        const std::scoped_lock lock(wake_up_mutex);
        if (wake_up)
            wake_up();
    }
};

JobThread::JobThread() = default;
JobThread::JobThread(JobThread&&) noexcept = default;
JobThread& JobThread::operator=(JobThread&&) noexcept = default;
JobThread::~JobThread() = default;

JobThread::JobThread(std::string_view name, std::move_only_function<void()> body, WakeUp wake_up)
    : state_(std::make_unique<State>()) {
    state_->name = name;
    state_->body = std::move(body);
    state_->wake_up = std::move(wake_up);
    if (Result<std::jthread> thread = start_thread(name, [state = state_.get()] { state->run(); })) {
        state_->thread = std::move(*thread);
    } else {
        log::error("[{}] could not start its thread, so it runs on this one: {}", name, thread.error());
        state_->run();
    }
}

bool JobThread::finished() const {
    return state_ && state_->finished;
}

void JobThread::cancel() {
    if (state_)
        state_->token.raise();
}

void JobThread::abandon() {
    if (!state_)
        return;
    cancel();
    {
        const std::scoped_lock lock(state_->wake_up_mutex);
        state_->wake_up = nullptr;
    }
    collect(std::move(state_));
}

Status JobThread::join() {
    require(started(), "an idle job has no outcome");
    const std::unique_ptr<State> state = std::move(state_);
    if (state->thread.joinable())
        state->thread.join();
    return state->outcome;
}

bool JobThread::collect(std::unique_ptr<State> abandoned) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<State>> running;
    const std::scoped_lock lock(mutex);
    if (abandoned)
        running.push_back(std::move(abandoned));
    std::erase_if(running, [&](const auto& state) { return state->finished.load(); });
    return !running.empty();
}

bool join_abandoned_jobs_for(Duration limit) {
    constexpr Duration poll_interval = std::chrono::milliseconds(20);
    const Instant deadline = real_clock().now() + limit;
    while (JobThread::collect(nullptr)) {
        if (real_clock().now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

} // namespace korvel::inline base
