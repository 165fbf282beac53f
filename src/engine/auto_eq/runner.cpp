#include "engine/auto_eq/runner.h"

#include "base/format.h"
#include "base/log.h"
#include "dsp/design/auto_eq_job.h"
#include "engine/directivity/spatial_average.h"
#include "engine/driver/recompute.h"
#include "engine/modal_filters.h"
#include "engine/response/filter_chain.h"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <utility>

namespace korvel::engine {
namespace {

using project::Project;

constexpr Duration poll_interval = std::chrono::milliseconds(100);

std::string target_text(AutoEqTarget target) {
    return target.driver ? sformat("Driver({})", *target.driver) : "Global";
}

/// One poll: the project as the commit left it, and what the poll has found for it so far.
struct Round {
    AutoEqQueue& queue;
    const Project& project;
    const AutoEqPoll& poll;
    project::AutoEqLanding landed = {};
};

/// The target's Auto EQ as the project will have it once it takes what this poll has found; nothing when there is no
/// such driver.
std::optional<dsp::AutoEqFilters> polled_auto_eq(const Round& round, AutoEqTarget target) {
    const dsp::AutoEqFilters* stored = auto_eq_of(round.project, target);
    if (!stored)
        return std::nullopt;
    dsp::AutoEqFilters auto_eq = *stored;
    const auto lists = round.landed.lists | std::views::reverse;
    if (const auto last = std::ranges::find(lists, target.driver, &project::AutoEqFilterList::driver);
        last != lists.end()) {
        auto_eq.filters = last->filters;
        auto_eq.enabled = !last->filters.empty();
    }
    return auto_eq;
}

void refresh_global_modal_filters(Round& round) {
    if (std::optional<project::AutoEqFilterList> list =
            refresh_modal_filters(round.project, polled_auto_eq(round, AutoEqTarget::global())->filters, round.queue,
                                  round.poll.room_analysis, round.poll.wake_up))
        round.landed.lists.push_back(std::move(*list));
}

void queue_changed_inputs(Round& round) {
    for (std::size_t i = 0; i < round.project.drivers().size(); ++i) {
        if (!round.project.drivers()[i].auto_eq_input_changed)
            continue;
        round.landed.input_changes_taken.push_back(i);
        schedule_auto_eq_if_auto_generate(round.queue, round.project, {i}, round.poll.now);
    }
    if (std::exchange(round.poll.global_input_changed, false))
        schedule_auto_eq_if_auto_generate(round.queue, round.project, AutoEqTarget::global(), round.poll.now);
}

/// Gives the input its responses; false when the driver has none.
bool take_driver_source(AutoEqJobInput& input, const project::Driver& driver) {
    const project::OffAxisMeasurement* selected = driver.selected();
    if (!selected || selected->rebuilt_ir.empty()) {
        log::warn(auto_eq_log, "No driver response data available for AutoEQ generation");
        return false;
    }
    input.impulse = selected->rebuilt_ir;
    input.pre_iir_impulse = auto_eq_input_from_driver(driver);
    input.directions = rebuilt_responses(driver, scope_of(spatial_reference(input.params)));
    return true;
}

void take_global_source(AutoEqJobInput& input, const Project& project, const AutoEqPoll& poll) {
    input.global = true;
    input.impulse = poll.total_ir;
    input.pre_iir_impulse = poll.global_pre_iir_ir;
    const SpatialReference reference = spatial_reference(input.params);
    if (reference != SpatialReference::OnAxis)
        input.directions = angle_sums(project.drivers(), scope_of(reference), input.sample_rate);
    if (reference == SpatialReference::PredictedInRoomRevised)
        input.revised_power_source = std::make_shared<const Project>(project);
}

/// Starts a run; a global one first brings the room's filters in step, and starts from them.
void start_job(Round& round, AutoEqTarget target) {
    if (!target.driver) {
        refresh_global_modal_filters(round);
        // A run without the room's filters would be dropped when they land; it starts once they have.
        if (round.queue.modal_filters_waiting) {
            queue_auto_eq_job(round.queue, target, true, round.poll.now);
            return;
        }
    }
    const std::optional<dsp::AutoEqFilters> auto_eq = polled_auto_eq(round, target);
    if (!auto_eq)
        return;
    AutoEqJobInput input{.params = dsp::auto_eq_params_for_free_slots(auto_eq->params, auto_eq->filters),
                         .fixed_filters = dsp::locked_optimised_filters(auto_eq->filters),
                         .fft_length = round.poll.fft_len,
                         .sample_rate = static_cast<double>(round.project.sample_rate())};
    if (!target.driver)
        take_global_source(input, round.project, round.poll);
    else if (!take_driver_source(input, round.project.drivers()[*target.driver]))
        return;
    spawn_auto_eq_worker(round.queue, target, *auto_eq, std::move(input), round.poll.wake_up);
}

} // namespace

std::optional<std::vector<dsp::IIRFilter>> landed_filters(const dsp::AutoEqFilters* current, std::uint64_t generation,
                                                          const FinishedAutoEqJob& finished) {
    const AutoEqLaunch& launch = finished.launch;
    if (!current || launch.generation != generation || current->params != launch.params ||
        current->filters != launch.filters)
        return std::nullopt;
    std::vector<dsp::IIRFilter> filters = finished.result.filters;
    std::ranges::copy_if(launch.filters, std::back_inserter(filters), &dsp::IIRFilter::locked);
    return filters;
}

namespace {

/// Lands a finished run, unless its target has changed meanwhile.
void finish_job(Round& round, const FinishedAutoEqJob& finished) {
    const AutoEqTarget target = finished.launch.target;
    const std::optional<dsp::AutoEqFilters> current = polled_auto_eq(round, target);
    std::optional<std::vector<dsp::IIRFilter>> filters =
        landed_filters(current ? &*current : nullptr, round.queue.auto_eq_generation, finished);
    const dsp::AutoEqResult& result = finished.result;
    if (!filters) {
        log::debug(auto_eq_log, "AutoEQ result for {} dropped: its inputs changed meanwhile", target_text(target));
        return;
    }
    if (result.converged) {
        log::info(auto_eq_log, "AutoEQ ({}) generated {} filters with {:.2} dB error", target_text(target),
                  result.filters.size(), result.loss);
    } else {
        log::warn(auto_eq_log, "AutoEQ ({}) optimization didn't fully converge, but generated {} filters",
                  target_text(target), result.filters.size());
    }
    round.landed.lists.push_back(auto_eq_filter_list(round.project, target, std::move(*filters)));
}

/// An average of the sums would mix the new filters on axis with the old ones at the other angles; the room's
/// filters are still to come.
std::optional<AutoEqTarget> unready_target(const AutoEqQueue& queue, const Project& project, const AutoEqPoll& poll) {
    const bool averaged = spatial_reference(project.auto_eq.params) != SpatialReference::OnAxis;
    const bool unready = (averaged && poll.angles_busy) || queue.modal_filters_waiting;
    return unready ? std::optional(AutoEqTarget::global()) : std::nullopt;
}

Instant next_poll(const AutoEqQueue& queue, Instant now) {
    Instant next = now + poll_interval;
    for (const AutoEqJob& job : queue.pending) {
        if (job.due > now)
            next = std::min(next, job.due);
    }
    return next;
}

} // namespace

const dsp::AutoEqFilters* auto_eq_of(const Project& project, AutoEqTarget target) {
    if (!target.driver)
        return &project.auto_eq;
    return *target.driver < project.drivers().size() ? &project.drivers()[*target.driver].auto_eq : nullptr;
}

project::AutoEqFilterList auto_eq_filter_list(const Project& project, AutoEqTarget target,
                                              std::vector<dsp::IIRFilter> filters) {
    project::AutoEqFilterList list{.driver = target.driver, .filters = std::move(filters)};
    if (!target.driver)
        list.sections = enabled_set_sections(!list.filters.empty(), list.filters, project.sample_rate());
    return list;
}

void take_auto_eq_ask(AutoEqQueue& queue, const project::AutoEqAsk& ask, Instant now) {
    using Kind = project::AutoEqAsk::Kind;
    const AutoEqTarget target{ask.driver};
    switch (ask.kind) {
    case Kind::Now:
    case Kind::AfterSettling: queue_auto_eq_job(queue, target, ask.kind == Kind::Now, now); return;
    case Kind::Cancel: cancel_queued_auto_eq_jobs(queue, target); return;
    case Kind::Reset: reset_auto_eq_jobs(queue); return;
    case Kind::RoomModes: return;
    }
}

void schedule_auto_eq_if_auto_generate(AutoEqQueue& queue, const Project& project, AutoEqTarget target, Instant now) {
    if (const dsp::AutoEqFilters* auto_eq = auto_eq_of(project, target); auto_eq && auto_eq->params.auto_generate)
        queue_auto_eq_job(queue, target, false, now);
}

AutoEqPolled poll_auto_eq_jobs(AutoEqQueue& queue, const Project& project, const AutoEqPoll& poll) {
    Round round{queue, project, poll};
    if (queue.modal_filters_waiting)
        refresh_global_modal_filters(round);
    if (!poll.recompute_busy)
        queue_changed_inputs(round);
    const bool held = poll.recompute_busy || poll.user_is_interacting;
    for (const AutoEqTarget target : take_due_auto_eq_jobs(queue, held, poll.now, unready_target(queue, project, poll)))
        start_job(round, target);
    for (const FinishedAutoEqJob& finished : collect_auto_eq_outcomes(queue))
        finish_job(round, finished);
    AutoEqPolled polled{.landed = std::move(round.landed)};
    if (!queue.idle())
        polled.next_poll = next_poll(queue, poll.now);
    return polled;
}

} // namespace korvel::engine
