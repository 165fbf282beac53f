#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "base/clock.h"
#include "base/job.h"
#include "base/samples.h"
#include "engine/auto_eq/queue.h"
#include "project/auto_eq_landing.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>
#include <optional>

/// Connects the Auto EQ's queue to a project: what asks for a run, when it starts, and how its filters land.
namespace korvel::engine {

/// The target's Auto EQ; null when there is no such driver.
const dsp::AutoEqFilters* auto_eq_of(const project::Project& project, AutoEqTarget target);

/// A new list for the target, with its sections designed when it is the global one.
project::AutoEqFilterList auto_eq_filter_list(const project::Project& project, AutoEqTarget target,
                                              std::vector<dsp::IIRFilter> filters);

/// What an Auto EQ panel asks for.
struct AutoEqRequest {
    bool changed = false; ///< The filters or their switch were edited, so a recompute is due (its editor raises it).
    bool regenerate_now = false;
    bool regenerate_after_settling = false;
    bool cancel = false;             ///< Wins over both.
    bool open_target_window = false; ///< For whoever owns the windows.
};

/// Acts on what a committed edit asked of a target's runs at `now`: a run at once or after settling, the target's run
/// and request dropped, or every one of them ended. Bringing the room-mode filters in step is the engine's, which
/// holds the room's analysis, and is left alone here.
void take_auto_eq_ask(AutoEqQueue& queue, const project::AutoEqAsk& ask, Instant now);

/// Asks for a run after the settling time, if the target generates by itself.
void schedule_auto_eq_if_auto_generate(AutoEqQueue& queue, const project::Project& project, AutoEqTarget target,
                                       Instant now);

/// What a poll needs to know besides the project.
struct AutoEqPoll {
    Instant now;
    bool recompute_busy = false;
    bool angles_busy = false; ///< The drivers' off-axis responses may lag behind their filters.
    bool user_is_interacting = false;
    std::size_t fft_len = 0;
    Samples total_ir;           ///< The sum of the drivers, before the global filters.
    Samples global_pre_iir_ir;  ///< See pre_iir_correction_impulse().
    bool& global_input_changed; ///< Raised by a recompute that changed `global_pre_iir_ir`, and taken by the poll.
    acoustics::RoomAnalysisCache& room_analysis; ///< For the room-mode filters that a global run starts with.
    WakeUp wake_up = {};                         ///< Called when a run ends.
};

/// What a poll hands to the project, and when to poll again at the latest, if there is anything to wait for.
struct AutoEqPolled {
    project::AutoEqLanding landed; ///< For `project::apply_auto_eq_landing`.
    std::optional<Instant> next_poll;
};

/// Once a frame: queues runs whose input has changed, starts those that are due, and lands those that have finished.
/// A global run starts from the room's filters as this poll brought them in step.
[[nodiscard]] AutoEqPolled poll_auto_eq_jobs(AutoEqQueue& queue, const project::Project& project,
                                             const AutoEqPoll& poll);

/// The list that a run gives its target, `current` as the poll sees it: the run's filters ahead of the locked ones.
/// Nothing when the target has changed or gone meanwhile: `current` null, or another generation or other inputs than
/// the run started from.
[[nodiscard]] std::optional<std::vector<dsp::IIRFilter>>
landed_filters(const dsp::AutoEqFilters* current, std::uint64_t generation, const FinishedAutoEqJob& finished);

} // namespace korvel::engine
