#pragma once

#include "base/clock.h"
#include "base/job.h"
#include "dsp/design/auto_eq.h"
#include "dsp/design/auto_eq_settings.h"
#include "engine/auto_eq/job_step.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// The Auto EQ runs that are waiting or under way, at most one for each target. Only the interface thread uses it.
namespace korvel::engine {

/// Whose filters a run designs.
struct AutoEqTarget {
    std::optional<std::size_t> driver = {}; ///< None for the global chain.

    static constexpr AutoEqTarget global() { return {}; }
    bool operator==(const AutoEqTarget&) const = default;
};

/// How long an edit has to settle before the run that it asked for starts.
inline constexpr Duration auto_eq_settling_time = std::chrono::milliseconds(250);

/// A request for a run.
struct AutoEqJob {
    AutoEqTarget target;
    Instant due;
    bool immediate = false; ///< Starts at the next poll, even while the user is editing.
};

/// What a run started from. Its result is installed only if all of this still holds.
struct AutoEqLaunch {
    AutoEqTarget target;
    dsp::AutoEqParams params;
    std::vector<dsp::IIRFilter> filters;
    std::uint64_t generation = 0;
};

/// A run under way.
struct RunningAutoEqJob {
    AutoEqLaunch launch;
    Job<std::optional<dsp::AutoEqResult>> worker;
};

/// A run that has delivered filters.
struct FinishedAutoEqJob {
    AutoEqLaunch launch;
    dsp::AutoEqResult result;
};

/// Requests and runs, each in their order.
struct AutoEqQueue {
    std::vector<AutoEqJob> pending;
    std::vector<RunningAutoEqJob> running;
    std::uint64_t auto_eq_generation = 0; ///< Counts the resets.
    /// The room-mode filters of the global Auto EQ wait for the room's analysis, which is being computed.
    bool modal_filters_waiting = false;

    bool idle() const { return pending.empty() && running.empty() && !modal_filters_waiting; }
    bool is_pending(AutoEqTarget target) const;
    bool is_running(AutoEqTarget target) const;
};

/// Stops and forgets the target's run, without waiting for it.
void cancel_running_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target);

/// Drops the target's request, and leaves its run alone.
void remove_queued_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target);

/// Drops the target's run and its request.
void cancel_queued_auto_eq_jobs(AutoEqQueue& queue, AutoEqTarget target);

/// Replaces the target's run and request by a new request, due now or after the settling time.
void queue_auto_eq_job(AutoEqQueue& queue, AutoEqTarget target, bool immediate, Instant now);

/// Removes and returns the immediate requests and, unless they are `held`, those that are due.
/// The request of an `unready` target stays, whatever its kind.
std::vector<AutoEqTarget> take_due_auto_eq_jobs(AutoEqQueue& queue, bool held, Instant now,
                                                std::optional<AutoEqTarget> unready = {});

/// Starts a run for the target, whose Auto EQ is now `current`, in place of the one under way.
void spawn_auto_eq_worker(AutoEqQueue& queue, AutoEqTarget target, const dsp::AutoEqFilters& current,
                          AutoEqJobInput input, WakeUp wake_up);

/// Removes the runs that have ended, and returns those with a result.
std::vector<FinishedAutoEqJob> collect_auto_eq_outcomes(AutoEqQueue& queue);

/// Ends every request and run; for when the project or its list of drivers is replaced or rearranged.
void reset_auto_eq_jobs(AutoEqQueue& queue);

} // namespace korvel::engine
