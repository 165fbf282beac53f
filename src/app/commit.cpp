#include "app/commit.h"

#include "app/analysis_settings.h"
#include "app/distortion_ir.h"
#include "app/drivers/kept_tuning.h"
#include "app/editing.h"
#include "app/frame_requests.h"
#include "app/history/snapshot.h"
#include "app/history/undo.h"
#include "app/korvel_app.h"
#include "app/measurements/unresampled.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "base/language.h"
#include "base/log.h"
#include "dsp/design/correction_stages.h"
#include "project/auto_eq_landing.h"
#include "project/change.h"
#include "project/computed_work.h"
#include "project/linking.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace korvel::app {
namespace {

constexpr double phase_notice_seconds = 8.0;

/// Marks the drivers whose results a change made stale. A uid names every driver that holds it.
void mark_stale_drivers(project::Project& project, const project::Change& change) {
    for (const std::uint64_t uid : change.stale_drivers())
        for (project::Driver& driver : project.speakers)
            if (driver.uid == uid)
                driver.mark_changed();
}

/// Raises the recompute that a change asks for: `need_update` for an edit of a part that the curves are computed
/// from, `need_rebuild` for one of what the
/// measurements are rebuilt from, and `need_refresh` for a recompute that no edit made. The drivers that it made stale
/// are marked, so that the recompute that its parts ask for, or the next one, computes them again.
void raise_recompute(project::Project& project, const project::Change& change) {
    mark_stale_drivers(project, change);
    project.need_update |= project::has_any(change, project::edited_parts);
    project.need_refresh |= project::has_any(change, project::Change::Refresh);
    project.need_rebuild |= project::needs_rebuild(change);
}

/// Whether the project asks for a recompute that has not been handed to the engine yet.
bool recompute_asked(const project::Project& project) {
    return project.need_update || project.need_refresh || project.need_rebuild;
}

bool curves_final(const CommitContext& context) {
    return curves_final(context.project, context.engine, context.editing);
}

/// Whether the drivers' curves are not final: asked for, or being computed.
bool recompute_busy(const CommitContext& context) {
    return recompute_asked(context.project) || context.engine.recompute_busy();
}

bool phase_correction_failed(const dsp::CorrectionStages* design) {
    return design && design->phase.status &&
           std::holds_alternative<dsp::PhaseCorrectionSuppressed>(*design->phase.status);
}

/// Whether a failure is to be shown now. Each is shown once, and again only after it has cleared and come back.
bool take_notice(bool failed, bool quiet, bool& notified) {
    if (!failed)
        notified = false;
    return failed && !quiet && !std::exchange(notified, true);
}

void show_phase_correction_notices(const CommitContext& context, bool quiet) {
    quiet = quiet || !context.settings.enable_phase_mag_detection;
    for (std::size_t index = 0; index < context.project.drivers().size(); ++index) {
        project::Driver& driver = context.project.speakers[index];
        const bool failed = driver.enabled && driver.has_corr_filter && driver.cor.phase_enabled &&
                            phase_correction_failed(driver.corr_display.get());
        if (take_notice(failed, quiet, driver.phase_failure_notified))
            context.toasts.warning(phrase("{}: phase correction failed, not applied.",
                                          "{}\u00a0: la correction de phase a échoué, elle n'est pas appliquée.",
                                          project::driver_display_phrase(context.project, index)),
                                   phase_notice_seconds);
    }
    if (take_notice(phase_correction_failed(context.engine.totals().global_cor_design_outputs.get()), quiet,
                    context.editing.global_phase_failure_notified))
        context.toasts.warning(Phrase("Global phase correction failed, not applied.",
                                      "La correction de phase globale a échoué, elle n'est pas appliquée."),
                               phase_notice_seconds);
}

/// Hands what the project asks over to the recompute, which is the one to lower its flags.
engine::RecomputeAsk hand_over(project::Project& project) {
    const bool edited = std::exchange(project.need_update, false);
    return {.drivers = std::exchange(project.need_refresh, false) || edited,
            .rebuild = std::exchange(project.need_rebuild, false)};
}

/// Tells the history of the edits that a window or a tool reported. Only what they report tells an edit from the
/// recompute that an undo or a redo asks for in the same frame.
void report_edits_to_history(const CommitContext& context) {
    if (context.editing.edit_in_frame())
        context.history.report_edit();
}

/// Writes the harmonic analyses that the windows handed back into their drivers, with the stale results that they
/// imply: the next recompute builds the THD curves from them. A driver gone since is left alone.
void land_analysed_harmonics(const CommitContext& context) {
    for (AnalysedHarmonics& analysed : std::exchange(context.editing.analysed_harmonics, {}))
        for (project::Driver& driver : context.project.drivers())
            if (driver.uid == analysed.driver_uid) {
                context.editing.changed |= land_harmonics(driver, std::move(analysed.measurement));
                break;
            }
}

/// Puts in place the splice applications that the wizards and the assistant handed over, with the change that they
/// make, and tells each what it did, or why it was dropped (an edit overtook it after it was handed over): the wizard
/// or the tool that handed it over tells the user from that, in the next frame.
void land_finished_splices(const CommitContext& context) {
    for (FinishedSpliceApplication& finished : std::exchange(context.editing.finished_splices, {})) {
        const std::size_t driver_index = finished.work.driver_index;
        SpliceLanding landed = land_splice_application(context.project, std::move(finished.work));
        if (landed) {
            log::info("[splice] applied to {} measurement(s) of driver {}", landed->spliced.value_or(0),
                      driver_index + 1);
            context.editing.changed |= landed->changed;
        } else {
            log::info("[splice] the application to driver {} was overtaken by an edit and dropped", driver_index + 1);
        }
        finished.end(std::move(landed));
        context.frames.request();
    }
}

/// Writes what the spectrogram found for its automatic settings into them, and into the undo history's present state
/// and the last save as well: a computation's result, it rides in no undo step and counts as no unsaved change. The
/// window shows it from the next frame on.
void land_found_spectrogram_ranges(const CommitContext& context) {
    const std::optional<engine::FoundRanges> found = std::exchange(context.editing.found_spectrogram_ranges, {});
    if (!found)
        return;
    project::SpectrogramSettings& live = context.analysis.spectrogram;
    project::SpectrogramSettings landed = engine::with_found_ranges(live, *found);
    if (landed != live)
        context.frames.request();
    live = std::move(landed);
    take_found_values(context.history, context.file, [&](SnapshotData& state) {
        state.spectrogram = engine::with_found_ranges(std::move(state.spectrogram), *found);
    });
}

/// Hands what the edits asked of the Auto EQ's runs to the engine, in the order asked, and lands the room-mode filters
/// that it brought in step: they are an edit, which the change returned asks to compute.
project::Change hand_auto_eq_asks(const CommitContext& context, std::span<const project::AutoEqAsk> asks) {
    project::Change changed = project::Change::None;
    const Instant now = context.frames.clock.now();
    for (const project::AutoEqAsk& ask : asks)
        if (std::optional<project::AutoEqFilterList> list = context.engine.ask_auto_eq(ask, now))
            changed |= project::apply_auto_eq_landing(context.project, {.lists = {std::move(*list)}});
    return changed;
}

/// What the windows' edits reported, raised once, with the analyses, applications and ranges that they handed back,
/// and the Auto EQ runs that they asked for.
void raise_reported_changes(const CommitContext& context) {
    land_analysed_harmonics(context);
    land_finished_splices(context);
    land_found_spectrogram_ranges(context);
    report_edits_to_history(context);
    project::Change changed = std::exchange(context.editing.changed, project::Change::None);
    const std::vector<project::AutoEqAsk> asks = changed.take_auto_eq_asks();
    changed |= hand_auto_eq_asks(context, asks);
    raise_recompute(context.project, changed);
}

void spread_linked_edits(project::Project& project) {
    const std::vector<project::CrossoverLink> before = project.crossover_links;
    project::update_crossover_links(project);
    raise_recompute(project, project::filters_if(project.crossover_links != before));
}

/// The graphs that show absolute levels find their vertical range anew.
void refit_level_axes(DisplayModeState& graphs) {
    for (GraphBounds* bounds : {&graphs.frequency, &graphs.thd, &graphs.impulse, &graphs.step}) {
        bounds->saved_y.reset();
        bounds->auto_y = true;
    }
}

/// Whether the user typed an edit so recently that more may follow.
bool typing_is_settling(const CommitContext& context) {
    const std::optional<Instant>& last_edit = context.edits.last_edit_time;
    return context.editing.text_editing && last_edit && context.frames.clock.now() < *last_edit + edit_settling_time;
}

/// Levels the drivers, then aligns them, where the project keeps them so, from the curves that the commit waited for,
/// as the kept tunings' switches do; a room calibration's positions are neither. A gain or a delay that moves is the
/// commit's own edit: it rides in the undo step that the commit takes, and the frame's step recomputes it.
void keep_drivers_tuned(project::Project& project) {
    if (project.is_room_calibration())
        return;
    project::Change changed = project::Change::None;
    for (const KeptTuning* kept : {&levelled_gains, &aligned_delays})
        // Nobody asked for a report; too few drivers to work on is no error here.
        if (project.*kept->kept)
            if (const PhraseResult<Tuned> tuned = kept->tune(project))
                changed |= tuned->changed;
    raise_recompute(project, changed);
}

/// Commits an edit, reported now or pending: the drivers aligned and leveled, one undo step and the dirty mark. The
/// commit that follows a load takes no step, unless an edit waited for it. Tells whether it committed an edit of the
/// user's, rather than the load's or the restore's own.
bool commit(const CommitContext& context, bool edited) {
    EditState& edits = context.edits;
    // The first commit after a load is the load's, whether it brings an edit or not: the user's next edit is one.
    const bool after_load = std::exchange(edits.suppress_modified_once, false);
    if (!edited && !edits.snapshot_pending)
        return false;
    // What was drawn earlier in this frame, such as the Undo buttons, does not show the commit yet.
    context.frames.request();
    const bool as_they_came = std::exchange(edits.drivers_as_they_came, false);
    if (!as_they_came)
        keep_drivers_tuned(context.project);
    const bool was_deferred = std::exchange(edits.snapshot_pending, false);
    const std::optional<std::uint64_t> scan = std::exchange(context.editing.scan_step, std::nullopt);
    // An edit that a save took with it, as it waited for its commit, leaves nothing to save.
    if (was_deferred || !after_load)
        edits.project_dirty |=
            (capture_snapshot(context.history, context.project, context.analysis, scan) || !after_load) &&
            !is_as_last_saved(context.file, context.project, context.analysis);
    if (was_deferred)
        edits.last_edit_time.reset();
    return !as_they_came;
}

struct Committed {
    bool settled = false;   ///< Nothing held the commit back.
    bool user_edit = false; ///< It committed an edit of the user's.
};

/// Commits the edits of this frame, unless the user is still at them or the curves have not caught up.
Committed commit_when_settled(const CommitContext& context) {
    const bool edited = std::exchange(context.editing.edit_reported, false);
    if (edited && context.editing.text_editing && !context.editing.pointer_busy)
        context.edits.last_edit_time = context.frames.clock.now();
    const bool settling = typing_is_settling(context);
    if (settling)
        context.frames.request(*context.edits.last_edit_time + edit_settling_time);
    const bool unsettled = settling || context.editing.pointer_busy || recompute_busy(context);
    show_phase_correction_notices(context, unsettled);

    if (unsettled || !context.engine.auto_eq().idle()) {
        context.edits.snapshot_pending |= edited;
        return {};
    }
    return {.settled = true, .user_edit = commit(context, edited)};
}

/// Tells the user what the landed measurements lack, and refits the graphs whose level scale the recompute changes.
void follow_computed_curves(const CommitContext& context, bool level_scale_changed) {
    tell_unresampled_measurements(context.project, context.editing, context.toasts);
    if (level_scale_changed)
        refit_level_axes(context.speaker_graphs);
}

/// Marks a change of the analysis windows' views for the next save: they take no undo step, but the file keeps them.
void note_view_changes(const CommitContext& context) {
    std::optional<AnalysisSettings>& seen = context.edits.views_seen;
    if (seen && same_analysis_views(*seen, context.analysis))
        return;
    if (seen)
        context.edits.project_dirty |= !is_as_last_saved(context.file, context.project, context.analysis);
    seen = context.analysis;
}

bool edits_committed(const CommitContext& context) {
    return edits_committed(context.project, context.engine, context.editing, context.edits);
}

/// Runs what waited for the edits to be computed and committed, once they are. What it edits is committed by a later
/// frame.
void run_what_waited_for_commit(const CommitContext& context) {
    if (context.edits.waiting_for_commit.empty() || !curves_final(context) || !edits_committed(context))
        return;
    for (std::function<void()>& work : std::exchange(context.edits.waiting_for_commit, {}))
        work();
    context.frames.request();
}

} // namespace

void raise_installed_recompute(project::Project& project, const project::Change& stale) {
    mark_stale_drivers(project, stale);
    project.need_update = true;
}

void when_computed(const CommitContext& context, std::function<void()> work) {
    std::vector<std::function<void()>>& waiting = context.edits.waiting_for_commit;
    // An export waits for what lands later too (a solve, the angles, an Auto EQ run), which changes what it writes.
    if (waiting.empty() && curves_final(context) && edits_committed(context))
        return work();
    waiting.push_back(std::move(work));
    context.frames.request();
}

bool curves_final(const project::Project& project, const engine::Engine& engine, const Editing& editing) {
    return engine.at_rest() && !recompute_asked(project) && !project::needs_recompute(editing.changed);
}

engine::StepAsk commit_frame(const CommitContext& context) {
    // Edits are reported by the flag or by what they changed, which the history is told as they are raised; the
    // recompute asked before the commit is an edit's too, unless a restore in this frame asked it.
    context.history.report_frame(context.project.need_update);
    raise_reported_changes(context);
    spread_linked_edits(context.project);
    // What an edit asks counts as one before it is handed over.
    context.editing.edit_reported |= context.project.need_update;
    const Committed committed = commit_when_settled(context);
    note_view_changes(context);
    run_what_waited_for_commit(context);
    return {.recompute = hand_over(context.project),
            .iir_windows = {context.windows.iir_wins_open, context.windows.global_iir_win_open},
            .user_is_interacting = context.editing.pointer_busy || typing_is_settling(context),
            .committed = committed.settled,
            .user_edit_committed = committed.user_edit,
            .sonogram_window_open = context.sonogram_window_open};
}

void land_computed_work(const CommitContext& context, project::ComputedWork work) {
    const bool level_scale_changed = work.level_scale_changed;
    const project::WorkLanded landed = project::land_computed_work(context.project, std::move(work));
    // New filters of an Auto EQ run wait for the next commit, which takes them as an undo step once they are
    // computed; the engine follows them already. They are no edit of the user's in this frame.
    context.edits.snapshot_pending |= project::has_any(landed.auto_eq, project::edited_parts);
    follow_computed_curves(context, level_scale_changed);
}

bool edits_committed(const project::Project& project, const engine::Engine& engine, const Editing& editing,
                     const EditState& edits) {
    return !editing.edit_reported && editing.changed.empty() && !editing.landings_waiting() &&
           !edits.snapshot_pending && !recompute_asked(project) && !engine.recompute_busy();
}

bool edits_at_rest(const project::Project& project, const engine::Engine& engine, const Editing& editing,
                   const EditState& edits) {
    return curves_final(project, engine, editing) && edits_committed(project, engine, editing, edits) &&
           edits.waiting_for_commit.empty();
}

bool at_rest(const KorvelApp& app) {
    return edits_at_rest(app.project, app.engine, app.editing, app.edits) && !app.saving.worker.in_flight() &&
           !app.reading.busy();
}

} // namespace korvel::app
