#pragma once

#include "base/clock.h"

#include <cstdint>
#include <optional>

/// How edits become curves and undo steps. A burst of edits (a drag, a number being typed) is committed once, after
/// the user has let go and the curves have caught up.
namespace korvel::app {

struct KorvelApp;

/// How long after the last keystroke a typed edit is committed.
inline constexpr Duration edit_settling_time = std::chrono::milliseconds(600);

/// What the windows report in a frame, and what they have been shown.
struct Editing {
    bool edit_reported = false; ///< The project was edited; `need_update` implies this.
    bool pointer_busy = false;  ///< Something is being dragged, in any window.
    bool text_editing = false;  ///< Something is being typed, in any window.
    bool global_phase_failure_notified = false;
    std::uint64_t drawn_revision = 0;               ///< Of the curves, when this frame began.
    std::optional<Instant> background_status_since; ///< When the present stretch of background work began.
};

/// Spreads edits along crossover links, then lands and starts the Auto EQ runs, rebuilds and recomputes.
void update_drivers(KorvelApp& app);

/// Turns the reported edits into one undo step, unless something holds that back.
void commit_edits(KorvelApp& app);

/// Whether every edit is committed and every curve is final.
bool at_rest(const KorvelApp& app);

} // namespace korvel::app
