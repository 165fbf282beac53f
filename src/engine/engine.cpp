#include "engine/engine.h"

#include "acoustics/solve/kept_solves.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/application.h"
#include "acoustics/splice/splice_solves.h"
#include "project/file/cache_files.h"

#include "base/hash.h"
#include "base/log.h"
#include "base/thread.h"
#include "engine/auto_eq/runner.h"
#include "engine/global_filters.h"
#include "engine/jobs/clipping_monitor.h"
#include "engine/jobs/driver_recompute.h"
#include "engine/jobs/measurement_rebuilder.h"
#include "engine/jobs/offaxis_pass.h"
#include "engine/modal_filters.h"
#include "engine/rebuild/spl_level.h"
#include "project/computed_work.h"

#include <algorithm>

// A recompute has up to three jobs, one after the other: the rebuild of the measurements, the drivers with the totals,
// and the off-axis pass. The first two run to their end, and edits made meanwhile ask for another round, so the curves
// follow a drag. The third is dropped as soon as a round starts, so a stale result of it never lands.

namespace korvel::engine {
namespace {

constexpr Duration offaxis_request_delay = std::chrono::milliseconds(200);

struct OffAxisRequest {
    Instant requested_at;
    bool compute_di = false;
};

/// Changes when the level at which the drivers' curves are drawn jumps, between dB full scale and dB SPL for one.
std::uint64_t absolute_level_fingerprint(const project::Project& project) {
    SipHasher hasher;
    for (const project::Driver& driver : project.drivers()) {
        const bool calibrated = driver.spl_calibration && driver.spl_calibration->enabled;
        const bool captured = std::ranges::any_of(driver.measurements, [](const project::MeasuredInput& measurement) {
            return measurement.ir_captured_via_software && !measurement.raw_spk_ir.empty();
        });
        hasher.write_u8(calibrated && captured).write_f64(spl_level_db(driver));
    }
    return hasher.finish();
}

/// Stores a fingerprint, and tells whether it replaces another one.
bool replaces_other(std::optional<std::uint64_t>& stored, std::uint64_t fingerprint) {
    return std::exchange(stored, fingerprint).value_or(fingerprint) != fingerprint;
}

/// The project as it will be once it has taken in the work that a step hands back so far: the project itself until
/// some work comes, then a copy that takes each part in as the project will. A step goes on from it, so that the jobs
/// it starts see what has just landed; the copy shares every sample and curve.
class ProjectAfterLanding {
public:
    explicit ProjectAfterLanding(const project::Project& project) : project_(project) {}

    const project::Project& get() const { return copy_ ? *copy_ : project_; }

    project::WorkLanded take_in(project::ComputedWork work) {
        if (work.empty())
            return {};
        if (!copy_)
            copy_ = project_;
        return project::land_computed_work(*copy_, std::move(work));
    }

private:
    const project::Project& project_;
    std::optional<project::Project> copy_;
};

} // namespace

struct Engine::State {
    State(const project::Project& project, const project::Settings& settings, EngineHost host)
        : project(project), settings(settings), host(std::move(host)) {}

    bool recompute_wanted() const { return recompute_requested; }
    bool job_in_flight() const { return recompute_job.active() || rebuilder.running(); }
    bool angles_busy() const {
        return has_offaxis_measurements(project) &&
               (recompute_wanted() || job_in_flight() || pending_offaxis_request || offaxis_job.active());
    }
    bool auto_eq_input_changed() const {
        return global_corr_changed || std::ranges::any_of(project.drivers(), &project::Driver::auto_eq_input_changed);
    }
    void keep_rebuilt_measurements() { rebuilder.keep_rebuilt_measurements(project, settings.cache_limit_gb); }
    void take(RecomputeAsk ask) {
        if (ask.rebuild)
            rebuilder.invalidate();
        recompute_requested |= ask.drivers || ask.rebuild;
    }
    void follow_enclosure_solves();
    void follow_splice_solves();
    /// A boundary-element solve that the curves are made from is under way, or has landed and not been followed yet.
    bool solves_landing() const {
        const bool uses_solves = !project.speaker_geometry.enclosures.empty() ||
                                 std::ranges::any_of(project.speakers, acoustics::splice_is_active);
        return uses_solves && (acoustics::enclosure_solves_under_way() ||
                               acoustics::enclosure_solve_generation != solve_generation_seen);
    }

    void set_open_iir_windows(const OpenIirWindows& windows);
    void follow_sonogram_window(bool open);
    project::AutoEqLanding poll_auto_eq_jobs(AutoEqQueue& auto_eq, acoustics::RoomAnalysisCache& room_analysis,
                                             const project::Project& now, bool user_is_interacting);
    std::optional<project::RecomputedDrivers> take_recompute();
    void follow_rebuild(bool all_landed, const project::Project& now);
    void follow_recompute(bool same_drivers, const project::Project& now);
    std::optional<project::RecomputeStart> start_next_job(const project::Project& now);
    project::RecomputeStart begin_recompute(project::Project& copy);
    void update_drivers(Totals computed, const project::Project& now);
    void install_totals(Totals computed);
    void refresh_auto_eq_targets(const project::Project& now);
    bool update_clipping_check(const project::Project& now);
    void refresh_clipping_warnings(const project::Project& now) const;
    void spawn_offaxis_and_di(const project::Project& now);
    std::optional<project::OffAxisCurves> poll_offaxis_and_di();

    const project::Project& project;
    const project::Settings& settings;
    const EngineHost host;

    Totals totals;
    DirectivityCurves directivity;
    AutoEqTargets auto_eq_targets;
    std::uint64_t curves_revision = 0;

    OpenIirWindows iir_windows;
    bool sonogram_window_open = false;

    std::optional<std::uint64_t> spl_calibration_fingerprint;
    bool level_scale_changed = false;
    std::optional<std::uint64_t> global_corr_fingerprint;
    bool global_corr_changed = false;
    std::optional<Instant> auto_eq_deadline;
    std::optional<double> global_fir_delay_ms; ///< Of the totals installed in this step.
    std::optional<Totals> landing_totals;      ///< Of the recompute handed back, until its drivers have landed.

    bool recompute_requested = false;
    bool angles_stale = false; ///< The off-axis and directivity curves are to be computed again after the recompute.
    bool reuse_landed_rebuild = false; ///< The next round shows what was just rebuilt before it rebuilds again.
    bool last_recompute_failed = false;
    bool project_restored = false; ///< Rebuilt measurements are kept in the cache until the user's next commit.
    std::uint64_t solve_generation_seen = 0; ///< Of the enclosure solves that the measurements were rebuilt with.
    Stopwatch recompute_time;
    std::optional<OffAxisRequest> pending_offaxis_request;

    MeasurementRebuilder rebuilder;
    Job<RecomputeResult> recompute_job;
    std::shared_ptr<OffAxisWorkerState> offaxis_state = std::make_shared<OffAxisWorkerState>();
    Job<std::optional<OffAxisDiResult>> offaxis_job;
    ClippingMonitor clipping;
};

/// Passes the settings on to the enclosure solves, and asks for a recompute when a solve has landed or the boundary
/// elements were switched: the rotation correction may then change.
void Engine::State::follow_enclosure_solves() {
    acoustics::bem_cache_limit_bytes = project::cache_limit_bytes(settings.cache_limit_gb);
    if (acoustics::boundary_elements_enabled.exchange(settings.nearfield_boundary_elements) !=
        settings.nearfield_boundary_elements)
        ++acoustics::enclosure_solve_generation;
    const std::uint64_t generation = acoustics::enclosure_solve_generation;
    if (std::exchange(solve_generation_seen, generation) != generation && !project.speaker_geometry.enclosures.empty())
        recompute_requested = true;
    follow_splice_solves();
}

/// Keeps the solves of the splices applied with the boundary elements wanted, and splices a driver again once the solve
/// that it waited for is done.
void Engine::State::follow_splice_solves() {
    bool solve_arrived = false;
    for (const project::Driver& driver : project.speakers) {
        if (!acoustics::splice_is_active(driver) || driver.nearfield_splice->applied_with_boundary_elements != true)
            continue;
        const project::SpliceProject& splice = *driver.nearfield_splice;
        const bool busy = acoustics::splice_solve_running(splice, splice.geometry);
        solve_arrived |= splice.awaiting_solve && !busy;
    }
    if (solve_arrived && !rebuilder.running()) {
        rebuilder.invalidate();
        recompute_requested = true;
    }
}

void Engine::State::set_open_iir_windows(const OpenIirWindows& windows) {
    iir_windows = windows;
    if (wanted_auto_eq_targets(project, windows) != auto_eq_targets.auto_eq_target_flags)
        refresh_auto_eq_targets(project);
}

/// The window's opening asks for a pass with the directivity, held back as every request is.
void Engine::State::follow_sonogram_window(bool open) {
    if (open && !sonogram_window_open && !project.is_room_calibration())
        pending_offaxis_request = {host.clock.now(), true};
    sonogram_window_open = open;
}

project::AutoEqLanding Engine::State::poll_auto_eq_jobs(AutoEqQueue& auto_eq,
                                                        acoustics::RoomAnalysisCache& room_analysis,
                                                        const project::Project& now, bool user_is_interacting) {
    AutoEqPolled polled = engine::poll_auto_eq_jobs(auto_eq, now,
                                                    {.now = host.clock.now(),
                                                     .recompute_busy = recompute_wanted() || job_in_flight(),
                                                     .angles_busy = angles_busy(),
                                                     .user_is_interacting = user_is_interacting,
                                                     .fft_len = settings.fft_len(),
                                                     .total_ir = totals.tot_spk_raw_ir,
                                                     .global_pre_iir_ir = totals.global_corr_pre_iir_fir,
                                                     .global_input_changed = global_corr_changed,
                                                     .room_analysis = room_analysis,
                                                     .wake_up = host.wake_up});
    auto_eq_deadline = polled.next_poll;
    return std::move(polled.landed);
}

void Engine::State::follow_rebuild(bool all_landed, const project::Project& now) {
    const MeasurementRebuilder::Landing landing = rebuilder.rebuild_landed(all_landed, now);
    if (project_restored)
        rebuilder.keep_rebuilt_measurements(now, settings.cache_limit_gb);
    reuse_landed_rebuild = landing == MeasurementRebuilder::Landing::Outdated;
    recompute_requested = true;
}

std::optional<project::RecomputedDrivers> Engine::State::take_recompute() {
    std::optional<Result<RecomputeResult>> outcome = recompute_job.poll();
    if (!outcome)
        return std::nullopt;
    // The failure is in the log. One more try, but no endless series of them on the same inputs.
    const bool failed_before = std::exchange(last_recompute_failed, !outcome->has_value());
    if (last_recompute_failed) {
        recompute_requested |= !failed_before;
        return std::nullopt;
    }
    ++curves_revision;
    landing_totals = std::move((*outcome)->totals);
    return std::move((*outcome)->drivers);
}

void Engine::State::follow_recompute(bool same_drivers, const project::Project& now) {
    std::optional<Totals> computed = std::exchange(landing_totals, std::nullopt);
    if (same_drivers && computed)
        update_drivers(std::move(*computed), now);
    else
        recompute_requested = true;
}

std::optional<project::RecomputeStart> Engine::State::start_next_job(const project::Project& now) {
    offaxis_job.abandon();
    recompute_requested = std::exchange(reuse_landed_rebuild, false);
    if (!recompute_requested && rebuilder.start_rebuild_job(now, host.clock.now(), host.wake_up))
        return std::nullopt;
    project::Project copy = now;
    project::RecomputeStart start = begin_recompute(copy);
    TotalsSettings job_settings = recompute_settings(copy, settings);
    recompute_job = {"korvel-driver-recompute",
                     [copy = std::move(copy), settings = std::move(job_settings)](const StopToken& stop) mutable {
                         return driver_recompute_job(std::move(copy), settings, stop);
                     },
                     host.wake_up};
    return start;
}

/// What each recompute starts with, given to the copy of the project that it computes on.
project::RecomputeStart Engine::State::begin_recompute(project::Project& copy) {
    constexpr std::array mode_names{"FirFilters", "IirFilters", "FirIirFilters", "Speakers"};
    log::debug("[KorvelApp::update_drivers] START (sample_rate={} Hz, n_speakers={}, display_mode={})",
               copy.sample_rate(), copy.n_speakers, mode_names.at(std::to_underlying(copy.display_mode)));
    recompute_time = {};
    project::RecomputeStart start{.driver_uids = project::unique_driver_uids(copy),
                                  .global_iir_sos = global_iir_sections(copy),
                                  .auto_eq_sos = auto_eq_sections(copy)};
    // Every recompute makes the directivity curves stale, whatever it was asked for: the drivers' filters reach them
    // through the sums at each angle, and a pass that computes no directivity index leaves none.
    angles_stale |= has_offaxis_measurements(copy);
    level_scale_changed |= replaces_other(spl_calibration_fingerprint, absolute_level_fingerprint(copy));
    project::take_recompute_start(copy, start);
    return start;
}

/// The end of every recompute, once the drivers have their results.
void Engine::State::update_drivers(Totals computed, const project::Project& now) {
    install_totals(std::move(computed));
    refresh_auto_eq_targets(now);
    update_clipping_check(now);
    refresh_clipping_warnings(now);
    log::debug("[KorvelApp::update_drivers] end (tot_spk_resp_pts={}, tot_fir_resp_pts={}, tot_spk_ir_len={}, "
               "tot_spk_di_pts={}, elapsed_ms={:.2})",
               totals.tot_spk.resp_pts.size(), totals.tot_fir_resp_pts.size(), totals.tot_spk.ir.size(),
               directivity.di_pts.size(), recompute_time.milliseconds());

    const bool compute_di = (angles_stale && !now.is_room_calibration()) ||
                            (pending_offaxis_request && pending_offaxis_request->compute_di);
    pending_offaxis_request = {host.clock.now(), compute_di};
}

void Engine::State::install_totals(Totals computed) {
    totals = std::move(computed);
    global_fir_delay_ms = totals.global_fir_delay_ms;
    global_corr_changed |= replaces_other(global_corr_fingerprint, totals.global_corr_pre_iir_fir.hash());
    ++curves_revision;
}

void Engine::State::refresh_auto_eq_targets(const project::Project& now) {
    auto_eq_targets = update_auto_eq_targets(now, totals, settings.fft_len(), iir_windows);
    ++curves_revision;
}

bool Engine::State::update_clipping_check(const project::Project& now) {
    return clipping.update_clipping_check(now, totals, settings, host.wake_up);
}

void Engine::State::refresh_clipping_warnings(const project::Project& now) const {
    if (host.toasts)
        host.toasts(clipping.warnings(now));
}

/// Starts the pending request, unless a recompute is coming that would drop the pass and request another.
void Engine::State::spawn_offaxis_and_di(const project::Project& now) {
    if (!pending_offaxis_request || recompute_wanted() || job_in_flight())
        return;
    const bool compute_di = std::exchange(pending_offaxis_request, std::nullopt)->compute_di;
    log::debug("[spawn_offaxis_and_di] Starting unified calculation (compute_di={})", compute_di);
    offaxis_job.abandon();
    TotalsSettings job_settings = recompute_settings(now, settings);
    const DirectivityExtras extras{compute_di, sonogram_window_open};
    if (!has_offaxis_work(now, job_settings, extras)) {
        log::debug("[spawn_offaxis_and_di] No work to do, skipping");
        angles_stale = false;
        directivity = {};
        return;
    }
    log::debug("[spawn_offaxis_and_di] Dispatching job to worker (sonogram_open={})", sonogram_window_open);
    offaxis_job = {"korvel-offaxis-di",
                   [job = OffAxisDiJob{now, std::move(job_settings), totals, extras},
                    state = offaxis_state](const StopToken& stop) mutable {
                       make_background_thread();
                       return offaxis_di_worker(std::move(job), *state, stop);
                   },
                   host.wake_up};
}

std::optional<project::OffAxisCurves> Engine::State::poll_offaxis_and_di() {
    std::optional<Result<std::optional<OffAxisDiResult>>> outcome = offaxis_job.poll();
    if (!outcome || !outcome->has_value() || !outcome->value())
        return std::nullopt;
    if (recompute_wanted()) {
        log::debug("[poll_offaxis_and_di] Dropping a stale result");
        return std::nullopt;
    }
    OffAxisDiResult& result = *outcome->value();
    log::debug("[poll_offaxis_and_di] Received results (DI: {}, sonogram_vd: {})", !result.directivity.di_pts.empty(),
               !result.directivity.sonogram_vd.empty());
    directivity = std::move(result.directivity);
    angles_stale = false;
    if (result.totals) {
        install_totals(std::move(*result.totals));
        if (update_clipping_check(project))
            refresh_clipping_warnings(project);
    }
    ++curves_revision;
    log::debug("[poll_offaxis_and_di] Merge complete");
    return std::move(result.curves);
}

Engine::Engine(const project::Project& project, const project::Settings& settings, EngineHost host)
    : state_(std::make_unique<State>(project, settings, std::move(host))) {
    if (state_->host.wake_up)
        acoustics::set_solve_wake_up(state_->host.wake_up);
}

Engine::~Engine() {
    acoustics::set_solve_wake_up({});
    // The solves were asked for by this engine's frames: none may outlive it, nor run on while the program ends.
    acoustics::stop_enclosure_solves();
}

project::ComputedWork Engine::step(const StepAsk& ask) {
    State& state = *state_;
    state.set_open_iir_windows(ask.iir_windows);
    state.follow_sonogram_window(ask.sonogram_window_open);
    state.project_restored &= !ask.user_edit_committed;
    state.take(ask.recompute);
    if (const std::optional<OffAxisRequest>& request = state.pending_offaxis_request;
        request && state.host.clock.now() - request->requested_at >= offaxis_request_delay)
        state.spawn_offaxis_and_di(state.project);
    if (state.clipping.poll() && state.update_clipping_check(state.project))
        state.refresh_clipping_warnings(state.project);

    // Each part is taken in by the project's copy before the next is collected, as the project takes them in.
    project::ComputedWork work;
    ProjectAfterLanding after(state.project);
    work.angles = state.poll_offaxis_and_di();
    after.take_in({.angles = work.angles});
    work.auto_eq = state.poll_auto_eq_jobs(auto_eq_, room_analysis, after.get(), ask.user_is_interacting);
    // New filters of an Auto EQ are an edit of the filters, which their recompute follows.
    state.recompute_requested |= project::needs_recompute(after.take_in({.auto_eq = work.auto_eq}).auto_eq);
    state.follow_enclosure_solves();
    work.rebuilt = state.rebuilder.take_rebuild_job(after.get());
    work.recomputed = state.take_recompute();
    const project::WorkLanded landed = after.take_in({.rebuilt = work.rebuilt, .recomputed = work.recomputed});
    if (landed.all_rebuilt)
        state.follow_rebuild(*landed.all_rebuilt, after.get());
    if (landed.same_drivers)
        state.follow_recompute(*landed.same_drivers, after.get());
    if (state.recompute_requested && !state.job_in_flight())
        work.start = state.start_next_job(after.get());
    if (ask.committed)
        state.spawn_offaxis_and_di(after.get());
    work.global_fir_delay_ms = std::exchange(state.global_fir_delay_ms, std::nullopt);
    work.level_scale_changed = std::exchange(state.level_scale_changed, false);
    return work;
}

std::optional<Instant> Engine::next_deadline() const {
    const State& state = *state_;
    if (state.job_in_flight())
        return std::nullopt; // Its wake-up comes first, and nothing that waits on a timer starts before it.
    if (state.recompute_wanted() || state.auto_eq_input_changed())
        return state.host.clock.now();
    if (!state.pending_offaxis_request)
        return state.auto_eq_deadline;
    const Instant offaxis_start = state.pending_offaxis_request->requested_at + offaxis_request_delay;
    return std::min(offaxis_start, state.auto_eq_deadline.value_or(offaxis_start));
}

void Engine::snapshot_restored() {
    State& state = *state_;
    state.rebuilder.cancel();
    state.rebuilder.invalidate();
    state.recompute_job.abandon();
    state.offaxis_job.abandon();
    reset_auto_eq_jobs(auto_eq_);
    state.reuse_landed_rebuild = state.global_corr_changed = state.last_recompute_failed = false;
    // The restored Auto EQ filters belong with the restored correction, so its return is no reason for a new run.
    state.global_corr_fingerprint.reset();
    state.project_restored = true;
}

void Engine::project_replaced() {
    snapshot_restored();
    room_analysis.clear();
    State& state = *state_;
    state.pending_offaxis_request.reset();
    state.offaxis_state = std::make_shared<OffAxisWorkerState>();
    state.totals = {};
    state.directivity = {};
    state.auto_eq_targets = {};
    ++state.curves_revision;
    state.clipping.clear();
    state.refresh_clipping_warnings(state.project);
}

std::optional<project::AutoEqFilterList> Engine::ask_auto_eq(const project::AutoEqAsk& ask, Instant now) {
    if (ask.kind == project::AutoEqAsk::Kind::RoomModes)
        return refresh_modal_filters(state_->project, auto_eq_, room_analysis, state_->host.wake_up);
    take_auto_eq_ask(auto_eq_, ask, now);
    return std::nullopt;
}

void Engine::keep_rebuilt_measurements() {
    state_->keep_rebuilt_measurements();
}

bool Engine::recompute_busy() const {
    return state_->recompute_wanted() || state_->job_in_flight();
}

bool Engine::recompute_in_flight() const {
    return state_->recompute_job.active();
}

bool Engine::offaxis_in_flight() const {
    return state_->offaxis_job.active();
}

std::optional<RebuildProgress> Engine::rebuild_progress() const {
    return state_->rebuilder.progress();
}

bool WorkUnderWay::any() const {
    return enclosure_solve || solve_landed || rebuild || recompute || offaxis_requested || offaxis || clipping_check ||
           auto_eq_running > 0 || auto_eq_waiting > 0 || auto_eq_inputs_changed || modal_filters_waiting ||
           !splice_applications.empty();
}

WorkUnderWay Engine::work_under_way() const {
    const State& state = *state_;
    const bool solves_landing = state.solves_landing();
    const bool solving = solves_landing && acoustics::enclosure_solves_under_way();
    return {.enclosure_solve = solving,
            .solve_landed = solves_landing && !solving,
            .rebuild = rebuild_progress(),
            .recompute = recompute_busy(),
            .offaxis_requested = state.pending_offaxis_request.has_value(),
            .offaxis = offaxis_in_flight(),
            .clipping_check = state.clipping.checking(),
            .auto_eq_running = auto_eq_.running.size(),
            .auto_eq_waiting = auto_eq_.pending.size(),
            .auto_eq_inputs_changed = state.auto_eq_input_changed(),
            .modal_filters_waiting = auto_eq_.modal_filters_waiting,
            .splice_applications = splice_applications.drivers()};
}

bool Engine::at_rest() const {
    return !work_under_way().any();
}

const Totals& Engine::totals() const {
    return state_->totals;
}

const DirectivityCurves& Engine::directivity() const {
    return state_->directivity;
}

const AutoEqTargets& Engine::auto_eq_targets() const {
    return state_->auto_eq_targets;
}

std::optional<dsp::Clipping> Engine::driver_clipping(std::size_t index) const {
    return state_->clipping.of_driver(index);
}

std::optional<dsp::Clipping> Engine::global_clipping() const {
    return state_->clipping.of_global_filters();
}

std::uint64_t Engine::curves_revision() const {
    return state_->curves_revision;
}

} // namespace korvel::engine
