#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "base/clock.h"
#include "base/job.h"
#include "base/language.h"
#include "dsp/design/clipping.h"
#include "engine/auto_eq/queue.h"
#include "engine/auto_eq_targets.h"
#include "engine/curve_set.h"
#include "engine/directivity_curves.h"
#include "engine/jobs/driver_recompute.h"
#include "engine/jobs/measurement_rebuilder.h"
#include "engine/jobs/offaxis_pass.h"
#include "engine/jobs/rebuild_progress.h"
#include "engine/recompute_ask.h"
#include "engine/splice_applications.h"
#include "engine/totals.h"
#include "project/auto_eq_landing.h"
#include "project/change.h"
#include "project/computed_work.h"
#include "project/project.h"
#include "project/recompute_start.h"
#include "project/settings/settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::engine {

/// Shows these clipping warnings as toasts in place of the earlier ones, and leaves every other toast alone.
using ToastSink = std::function<void(const std::vector<Phrase>& clipping_warnings)>;

/// What the engine needs of its surroundings.
struct EngineHost {
    const Clock& clock = real_clock();
    WakeUp wake_up; ///< Called, from any thread, when a result waits to be collected.
    ToastSink toasts;
};

/// What the frame gives the engine's step, once its edits are committed.
struct StepAsk {
    RecomputeAsk recompute;           ///< What the project asks, its flags then lowered.
    OpenIirWindows iir_windows;       ///< Whose Auto EQ targets are drawn.
    bool user_is_interacting = false; ///< A drag or a text edit that settles holds the Auto EQ's runs back.
    bool committed = false;           ///< The edits are committed: an off-axis pass asked for starts at once.
    bool user_edit_committed = false; ///< An edit of the user's was committed, not only a load's or a restore's.
    /// The sonogram window is open: its opening asks for a pass with the directivity, and each pass then delivers
    /// `directivity().sonogram_vd`.
    bool sonogram_window_open = false;
};

/// What is running, waiting or asked for: each will change what a curve, a table, a warning or an export reads. The
/// engine is at rest when none is.
struct WorkUnderWay {
    bool enclosure_solve = false; ///< A boundary-element solve that the curves are made from runs.
    bool solve_landed = false;    ///< One has landed, and the measurements are not rebuilt with it yet.
    std::optional<RebuildProgress> rebuild;
    bool recompute = false;         ///< The drivers' filters and curves are asked for or being computed.
    bool offaxis_requested = false; ///< An off-axis pass is asked for, and waits to begin.
    bool offaxis = false;           ///< The off-axis responses and the directivity curves are being computed.
    bool clipping_check = false;    ///< Whether the filters may clip is being checked.
    std::size_t auto_eq_running = 0;
    std::size_t auto_eq_waiting = 0;
    bool auto_eq_inputs_changed = false; ///< What the Auto EQ runs work on changed: they are about to be asked.
    bool modal_filters_waiting = false;  ///< The room modes' filters wait for the room's analysis.
    std::vector<std::uint64_t> splice_applications; ///< The drivers, by uid, whose splice is being applied.

    bool any() const;
};

/// The settings of a recompute, taken from the project and the user's settings as they are now.
TotalsSettings recompute_settings(const project::Project& project, const project::Settings& settings);

/// Keeps everything that derives from a project up to date. Edit the project, and once per frame, from one thread:
///
///     project::land_computed_work(project, step(what the project asks, its flags then lowered, ...));
///
/// Workers get copies and only those calls hand their results back, so the project may be edited at any time in
/// between. What a call hands back is taken in by the project before anything else reads it, and the engine goes on
/// from the project as it will be then. Undo steps, the saving of edits, the drivers' tuning, the project's recompute
/// flags and every write of the project are the application's ("app/commit.h"); the engine only computes.
class Engine {
public:
    /// The project and the settings must outlive the engine, which reads them and changes neither; they may be
    /// assigned to.
    Engine(const project::Project& project, const project::Settings& settings, EngineHost host = {});
    ~Engine();

    /// The step of each frame: takes what the project asks and which windows are open; collects the off-axis pass,
    /// the clipping check, the Auto EQ's runs (starting those that are due unless an interaction or a recompute to
    /// come holds them back), the rebuild and the recompute that have finished; then starts the next rebuild or
    /// recompute that is due or asked, and the off-axis pass once its request is 200 ms old, or at once after a
    /// commit. Hands back everything for the project to take in at once (`project::land_computed_work`), the global
    /// FIR's delay of new totals among it; the jobs that it started begin from the project as it will be then. It
    /// never waits.
    [[nodiscard]] project::ComputedWork step(const StepAsk& ask);

    /// When the engine must be called again although no wake-up came.
    std::optional<Instant> next_deadline() const;

    /// Call after a new or loaded project was put in place, which asks for its whole recompute: every job and curve of
    /// the old one is dropped.
    void project_replaced();

    /// Call after undo or redo was applied, which asks for the whole recompute; the curves stay until it replaces them.
    void snapshot_restored();

    /// Writes the rebuilt measurements to the cache in the background, if they are up to date. Call it before a save.
    void keep_rebuilt_measurements();

    /// Whether a recompute is asked for, or it or a rebuild is in flight: the on-axis curves are not final.
    bool recompute_busy() const;
    bool recompute_in_flight() const;

    /// The progress of the rebuild, while one runs.
    std::optional<RebuildProgress> rebuild_progress() const;

    /// What is running, waiting or asked for.
    WorkUnderWay work_under_way() const;

    /// Whether nothing is running, waiting or asked for: every curve and warning is final.
    bool at_rest() const;

    const Totals& totals() const;
    const DirectivityCurves& directivity() const;
    const AutoEqTargets& auto_eq_targets() const;

    /// By how much a driver's filters, or the global ones, may clip; nothing when they do not.
    std::optional<dsp::Clipping> driver_clipping(std::size_t index) const;
    std::optional<dsp::Clipping> global_clipping() const;

    /// Grows whenever a curve is replaced, here or in a driver: the key for caches of display data.
    std::uint64_t curves_revision() const;

    /// The Auto EQ runs that wait or are under way.
    const AutoEqQueue& auto_eq() const { return auto_eq_; }

    /// Hands over one thing that a committed edit asks of the Auto EQ's runs, at `now`. Bringing the room-mode filters
    /// in step hands back the global chain's new list, for the project to land; nothing when it is already in step, or
    /// while the room's analysis is computed.
    [[nodiscard]] std::optional<project::AutoEqFilterList> ask_auto_eq(const project::AutoEqAsk& ask, Instant now);

    acoustics::RoomAnalysisCache room_analysis; ///< Of the room calibration's positions; see "engine/modal_filters.h".
    SpliceApplications splice_applications;     ///< Each application takes a ticket as it begins.

private:
    bool offaxis_in_flight() const;

    AutoEqQueue auto_eq_;

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvel::engine
