#include "engine/auto_eq/queue.h"

#include <algorithm>

namespace korvel::engine {

bool AutoEqQueue::is_pending(AutoEqTarget target) const {
    return std::ranges::any_of(pending, [&](const AutoEqJob& job) { return job.target == target; });
}

bool AutoEqQueue::is_running(AutoEqTarget target) const {
    return std::ranges::any_of(running, [&](const RunningAutoEqJob& job) { return job.launch.target == target; });
}

void cancel_running_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target) {
    for (RunningAutoEqJob& job : queue.running) {
        if (job.launch.target == target)
            job.worker.abandon();
    }
    std::erase_if(queue.running, [](const RunningAutoEqJob& job) { return !job.worker.active(); });
}

void remove_queued_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target) {
    std::erase_if(queue.pending, [&](const AutoEqJob& job) { return job.target == target; });
}

void cancel_queued_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target) {
    cancel_running_auto_eq_jobs(queue, target);
    remove_queued_auto_eq_jobs(queue, target);
}

void queue_auto_eq_job(AutoEqQueue& queue, AutoEqTarget target, bool immediate, Instant now) {
    cancel_queued_auto_eq_jobs(queue, target);
    queue.pending.push_back({target, immediate ? now : now + auto_eq_settling_time, immediate});
}

std::vector<AutoEqTarget> take_due_auto_eq_jobs(AutoEqQueue& queue, bool held, Instant now,
                                                std::optional<AutoEqTarget> unready) {
    const auto is_due = [&](const AutoEqJob& job) {
        return job.target != unready && (job.immediate || (!held && job.due <= now));
    };
    std::vector<AutoEqTarget> targets;
    for (const AutoEqJob& job : queue.pending) {
        if (is_due(job))
            targets.push_back(job.target);
    }
    std::erase_if(queue.pending, is_due);
    return targets;
}

void spawn_auto_eq_worker(AutoEqQueue& queue, AutoEqTarget target, const dsp::AutoEqFilters& current,
                          AutoEqJobInput input, WakeUp wake_up) {
    cancel_running_auto_eq_jobs(queue, target);
    auto work = [input = std::move(input)](const StopToken& stop) { return auto_eq_job_step(input, stop); };
    queue.running.push_back({.launch = {target, current.params, current.filters, queue.auto_eq_generation},
                             .worker = {"auto-eq", std::move(work), std::move(wake_up)}});
}

std::vector<FinishedAutoEqJob> collect_auto_eq_outcomes(AutoEqQueue& queue) {
    std::vector<FinishedAutoEqJob> finished;
    for (RunningAutoEqJob& job : queue.running) {
        if (!job.worker.finished())
            continue;
        if (Result<std::optional<dsp::AutoEqResult>> outcome = job.worker.wait(); outcome && *outcome)
            finished.push_back({std::move(job.launch), std::move(**outcome)});
    }
    std::erase_if(queue.running, [](const RunningAutoEqJob& job) { return !job.worker.active(); });
    return finished;
}

void reset_auto_eq_jobs(AutoEqQueue& queue) {
    ++queue.auto_eq_generation;
    for (RunningAutoEqJob& job : queue.running)
        job.worker.abandon();
    queue.running.clear();
    queue.pending.clear();
    queue.modal_filters_waiting = false;
}

} // namespace korvel::engine
