#include "engine/auto_eq/runner.h"

#include "base/format.h"
#include "base/log.h"
#include "dsp/design/auto_eq_job.h"
#include "engine/directivity/spatial_average.h"
#include "engine/driver/recompute.h"
#include "engine/global_filters.h"
#include "engine/modal_filters.h"

#include <algorithm>
#include <utility>

namespace korvel::engine {
namespace {

using project::Project;

constexpr Duration poll_interval = std::chrono::milliseconds(100);

std::string target_text(AutoEqTarget target) {
    return target.driver ? sformat("Driver({})", *target.driver) : "Global";
}

void queue_changed_inputs(AutoEqQueue& queue, Project& project, const AutoEqPoll& poll) {
    for (std::size_t i = 0; i < project.drivers().size(); ++i) {
        if (std::exchange(project.drivers()[i].auto_eq_input_changed, false))
            schedule_auto_eq_if_auto_generate(queue, project, {i}, poll.now);
    }
    if (std::exchange(poll.global_input_changed, false))
        schedule_auto_eq_if_auto_generate(queue, project, AutoEqTarget::global(), poll.now);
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

/// Starts a run; a global one first brings the room's filters in step, which is what it returns.
project::Change start_job(AutoEqQueue& queue, Project& project, AutoEqTarget target, const AutoEqPoll& poll) {
    project::Change changed = project::Change::None;
    if (!target.driver) {
        changed = refresh_modal_filters(project, queue, poll.room_analysis, poll.wake_up);
        // A run without the room's filters would be dropped when they land; it starts once they have.
        if (queue.modal_filters_waiting) {
            queue_auto_eq_job(queue, target, true, poll.now);
            return changed;
        }
    }
    const dsp::AutoEqFilters* auto_eq = auto_eq_of(project, target);
    if (!auto_eq)
        return changed;
    AutoEqJobInput input{.params = dsp::auto_eq_params_for_free_slots(auto_eq->params, auto_eq->filters),
                         .fixed_filters = dsp::locked_optimised_filters(auto_eq->filters),
                         .fft_length = poll.fft_len,
                         .sample_rate = static_cast<double>(project.sample_rate())};
    if (!target.driver)
        take_global_source(input, project, poll);
    else if (!take_driver_source(input, project.drivers()[*target.driver]))
        return changed;
    spawn_auto_eq_worker(queue, target, *auto_eq, std::move(input), poll.wake_up);
    return changed;
}

/// Lands a finished run; true when its filters were installed.
bool finish_job(Project& project, std::uint64_t generation, const FinishedAutoEqJob& finished) {
    const std::string target = target_text(finished.launch.target);
    const dsp::AutoEqResult& result = finished.result;
    if (!land_auto_eq_result(project, generation, finished)) {
        log::debug(auto_eq_log, "AutoEQ result for {} dropped: its inputs changed meanwhile", target);
        return false;
    }
    if (result.converged) {
        log::info(auto_eq_log, "AutoEQ ({}) generated {} filters with {:.2} dB error", target, result.filters.size(),
                  result.loss);
    } else {
        log::warn(auto_eq_log, "AutoEQ ({}) optimization didn't fully converge, but generated {} filters", target,
                  result.filters.size());
    }
    if (!finished.launch.target.driver)
        project.auto_eq_sos = auto_eq_sections(project);
    return true;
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

dsp::AutoEqFilters* auto_eq_of(Project& project, AutoEqTarget target) {
    if (!target.driver)
        return &project.auto_eq;
    return *target.driver < project.drivers().size() ? &project.drivers()[*target.driver].auto_eq : nullptr;
}

void request_auto_eq_regeneration(AutoEqQueue& queue, AutoEqTarget target, const AutoEqRequest& request, Instant now) {
    if (request.cancel)
        cancel_queued_auto_eq_jobs(queue, target);
    else if (request.regenerate_now || request.regenerate_after_settling)
        queue_auto_eq_job(queue, target, request.regenerate_now, now);
}

void schedule_auto_eq_if_auto_generate(AutoEqQueue& queue, Project& project, AutoEqTarget target, Instant now) {
    if (const dsp::AutoEqFilters* auto_eq = auto_eq_of(project, target); auto_eq && auto_eq->params.auto_generate)
        queue_auto_eq_job(queue, target, false, now);
}

AutoEqPolled poll_auto_eq_jobs(AutoEqQueue& queue, Project& project, const AutoEqPoll& poll) {
    AutoEqPolled polled;
    if (queue.modal_filters_waiting)
        polled.changed |= refresh_modal_filters(project, queue, poll.room_analysis, poll.wake_up);
    if (!poll.recompute_busy)
        queue_changed_inputs(queue, project, poll);
    const bool held = poll.recompute_busy || poll.user_is_interacting;
    for (const AutoEqTarget target : take_due_auto_eq_jobs(queue, held, poll.now, unready_target(queue, project, poll)))
        polled.changed |= start_job(queue, project, target, poll);
    for (const FinishedAutoEqJob& finished : collect_auto_eq_outcomes(queue))
        polled.changed |= project::filters_if(finish_job(project, queue.auto_eq_generation, finished));
    if (!queue.idle())
        polled.next_poll = next_poll(queue, poll.now);
    return polled;
}

bool land_auto_eq_result(Project& project, std::uint64_t generation, const FinishedAutoEqJob& finished) {
    const AutoEqLaunch& launch = finished.launch;
    dsp::AutoEqFilters* auto_eq = auto_eq_of(project, launch.target);
    if (!auto_eq || launch.generation != generation || auto_eq->params != launch.params ||
        auto_eq->filters != launch.filters)
        return false;
    auto_eq->filters = finished.result.filters;
    std::ranges::copy_if(launch.filters, std::back_inserter(auto_eq->filters), &dsp::IIRFilter::locked);
    auto_eq->enabled = !auto_eq->filters.empty();
    return true;
}

} // namespace korvel::engine
