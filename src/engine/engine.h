#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "base/clock.h"
#include "base/job.h"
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
#include "project/driver_tuning.h"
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
using ToastSink = std::function<void(const std::vector<std::string>& clipping_warnings)>;

/// What the engine needs of its surroundings.
struct EngineHost {
    const Clock& clock = real_clock();
    WakeUp wake_up; ///< Called, from any thread, when a result waits to be collected.
    ToastSink toasts;
};

/// What a commit gives the drivers where the project keeps them levelled and aligned: the gains first, then the delays.
struct CommitTuning {
    std::optional<project::DriverTuning> gains;
    std::optional<project::DriverTuning> delays;
};

/// What the drivers' jobs hand the project, for it to take in at once and in this order, before anything reads it.
struct DriversWork {
    std::optional<project::RebuiltDrivers> rebuilt;       ///< See project::land_rebuilt_drivers().
    std::optional<project::RecomputeStart> start;         ///< See take_recompute_start().
    std::optional<project::RecomputedDrivers> recomputed; ///< See project::land_recomputed_drivers().
};

/// What became of that work in the project.
struct DriversLanded {
    std::optional<bool> all_rebuilt;  ///< Whether every rebuilt driver landed.
    std::optional<bool> same_drivers; ///< Whether the project still has the recomputed drivers, so the totals apply.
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

/// Keeps everything that derives from a project up to date. Edit the project, and go on calling, once per frame and
/// from one thread:
///
///     merge the curves that poll_background_work() hands back into the drivers;
///     apply the Auto EQ's filters that poll_auto_eq_jobs(what the project asks, ...) hands back, and raise the
///     recompute that they ask for;
///     take in collect_drivers_work(what the project asks, its flags then lowered);
///     take in start_drivers_work(what became of it);
///     if (an edit is committed) apply tuning_for_commit(), and recompute if it changed something;
///     if (nothing holds a commit back) start_requested_offaxis();
///
/// Workers get copies and only those calls hand their results back, so the project may be edited at any time in
/// between. What a call hands back is taken in by the project before anything else reads it. Undo steps, the saving
/// of edits, the drivers' tuning, the project's recompute flags and every write of the project are the application's
/// ("app/commit.h"); the engine only computes.
class Engine {
public:
    /// The project and the settings must outlive the engine, which reads them and changes neither; they may be
    /// assigned to.
    Engine(const project::Project& project, const project::Settings& settings, EngineHost host = {});
    ~Engine();

    /// Starts the off-axis pass once its request is 200 ms old, and collects that pass and the clipping check. Hands
    /// back the curves that the pass computed for the drivers, for the project to take at once
    /// (`project::merge_offaxis_measurements`, "project/drivers_landing.h").
    [[nodiscard]] std::optional<project::OffAxisCurves> poll_background_work();

    /// Takes what the project asks, then starts the Auto EQ runs that are due and collects those that have finished;
    /// an interaction, or a recompute to come, holds the former back. Hands back their filters and the room's, for the
    /// project to take at once (`project::apply_auto_eq_landing`).
    [[nodiscard]] project::AutoEqLanding poll_auto_eq_jobs(RecomputeAsk ask, bool user_is_interacting);

    /// Takes what the project asks, and collects a rebuild or a recompute that has finished, for the project to take
    /// in. It never waits.
    [[nodiscard]] DriversWork collect_drivers_work(RecomputeAsk ask);

    /// Goes on from what the project took in: ends the recompute that landed, and starts the next rebuild or recompute
    /// that is due, or the one that is asked, whose start the project takes in. It never waits.
    [[nodiscard]] DriversWork start_drivers_work(const DriversLanded& landed);

    /// The gains and delays that each commit of an edit gives the drivers where the project keeps them levelled and
    /// aligned, levelled first; nothing in the first commit after a load or a restore, which keeps the drivers as
    /// they came.
    CommitTuning tuning_for_commit();

    /// The time of the global FIR's largest tap, once after each new set of totals, for the project to keep.
    std::optional<double> take_global_fir_delay_ms();

    /// Starts the off-axis pass that was asked for, unless a recompute comes first. Call it only while nothing holds
    /// a commit back.
    void start_requested_offaxis();

    /// Tells which IIR windows are open, so that their Auto EQ targets are drawn. Cheap while nothing changes.
    void set_open_iir_windows(const OpenIirWindows& windows);

    /// When the engine must be called again although no wake-up came.
    std::optional<Instant> next_deadline() const;

    /// Does a recompute that is asked for, here or before, or in flight, with its rebuild, here and now, on a copy
    /// that the project takes in; nothing when none is. Then call finish_recompute_now().
    [[nodiscard]] std::optional<DriversWork> recompute_now(RecomputeAsk ask);

    /// Ends that recompute, from the project as it took it in: the totals, the Auto EQ targets, the clipping check.
    void finish_recompute_now();

    /// Call after a new or loaded project was put in place, which asks for its whole recompute: every job and curve of
    /// the old one is dropped.
    void project_replaced();

    /// Call after undo or redo was applied, which asks for the whole recompute; the curves stay until it replaces them.
    void snapshot_restored();

    /// While the sonogram window is open, each off-axis pass delivers `directivity().sonogram_vd`.
    void set_sonogram_window_open(bool open);

    /// Writes the rebuilt measurements to the cache in the background, if they are up to date. Call it before a save.
    void keep_rebuilt_measurements();

    /// Whether a recompute is asked for, or it or a rebuild is in flight: the on-axis curves are not final.
    bool recompute_busy() const;
    bool recompute_in_flight() const;
    bool offaxis_in_flight() const;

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

    /// True once after the drivers' absolute level calibration changed, so that the Speakers graphs refit their range.
    bool take_level_scale_changed();

    AutoEqQueue auto_eq;                        ///< Ask for runs with the functions of "engine/auto_eq/runner.h".
    acoustics::RoomAnalysisCache room_analysis; ///< Of the room calibration's positions; see "engine/modal_filters.h".
    SpliceApplications splice_applications;     ///< Each application takes a ticket as it begins.

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvel::engine
