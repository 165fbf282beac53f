#include "engine/jobs/measurement_rebuilder.h"

#include "base/log.h"
#include "base/parallel.h"
#include "base/thread.h"
#include "engine/rebuild/rebuild.h"
#include "project/file/cache_files.h"

namespace korvel::engine {

std::vector<MeasurementRebuildContext> rebuild_contexts(const project::Project& project) {
    std::vector<MeasurementRebuildContext> contexts;
    const auto folder = measurements_cache_dir();
    for (const project::Driver& driver : project.speakers) {
        MeasurementRebuildContext context{
            .cache_folder = folder, .rotation = acoustics::build_rotation_field(project.speaker_geometry, driver)};
        if (driver.enclosure_id && project.speaker_geometry.find_enclosure(*driver.enclosure_id))
            context.splice_geometry = project::GeometrySnapshot{project.speaker_geometry, *driver.enclosure_id};
        contexts.push_back(std::move(context));
    }
    add_axis_inputs_of_others(project.speakers, contexts);
    return contexts;
}

ResamplingAllotment resampling_allotment(const project::Project& project, std::uint32_t rate) {
    const std::vector<MeasurementRebuildContext> contexts = rebuild_contexts(project);
    return allot_resampling(project.speakers, lengths_to_resample(project.speakers, contexts), rate);
}

namespace {

std::vector<std::string> rotation_fingerprints(std::span<const MeasurementRebuildContext> contexts) {
    std::vector<std::string> fingerprints;
    for (const MeasurementRebuildContext& context : contexts)
        fingerprints.push_back(context.rotation.summary());
    return fingerprints;
}

} // namespace

std::vector<std::string> rotation_fingerprints(const project::Project& project) {
    return rotation_fingerprints(rebuild_contexts(project));
}

namespace {

void log_rebuild_summary(const RebuildStatistics& statistics, std::span<const project::Driver> drivers,
                         std::uint32_t rate, double seconds, std::string suffix) {
    std::size_t measurements = 0;
    for (const project::Driver& driver : drivers)
        measurements += driver.measurements.size();
    if (const std::size_t cached = statistics.drivers_from_cache; cached > 0)
        sformat_to(suffix, ", {} driver(s) read from the cache", cached);
    log::info("[resample_irs] Complete: {} of {} measurements resampled to {} Hz in {:.1} s{} (over the drivers: the "
              "splice {:.1} s, the window {:.1} s, the timing {:.1} s, the rotation correction {:.1} s, the resampling "
              "{:.1} s)",
              measurements, measurements, rate, seconds, suffix, statistics.splice_s.load(), statistics.window_s.load(),
              statistics.timing_s.load(), statistics.rotation_s.load(), statistics.resampling_s.load());
}

/// The drivers rebuilt in parallel; nothing once stopped. Only the rebuild thread has a progress counter.
std::optional<std::vector<project::Driver>>
rebuild_drivers(std::vector<project::Driver> drivers, std::span<const MeasurementRebuildContext> contexts,
                std::uint32_t rate, std::atomic<std::uint64_t>* progress = nullptr, const StopToken& stop = {}) {
    const Stopwatch stopwatch;
    RebuildStatistics statistics;
    std::optional<std::vector<project::Driver>> rebuilt =
        rebuild_measurements(std::move(drivers), contexts, rate, statistics, progress, stop);
    if (rebuilt)
        log_rebuild_summary(statistics, *rebuilt, rate, stopwatch.seconds(),
                            progress ? " off the interface's thread" : "");
    return rebuilt;
}

/// What the rebuild is given of each driver's splice.
std::vector<project::SplicedAsGiven> spliced_as_given(std::span<const project::Driver> drivers) {
    std::vector<project::SplicedAsGiven> given;
    given.reserve(drivers.size());
    for (const project::Driver& driver : drivers)
        given.push_back(project::SplicedAsGiven::of(driver));
    return given;
}

} // namespace

bool MeasurementRebuilder::resample_irs(const project::Project& project,
                                        std::span<const MeasurementRebuildContext> contexts) const {
    const std::uint32_t rate = project.sample_rate();
    if (measurements_rate_ == rate && rotation_fingerprints(contexts) == fingerprints_) {
        log::debug("[resample_irs] Skipping resample - fs unchanged ({})", rate);
        return false;
    }
    log::debug("[resample_irs] Resampling to {} Hz (previous: {})", rate,
               measurements_rate_ ? sformat("Some({})", *measurements_rate_) : "None");
    return true;
}

void MeasurementRebuilder::cancel() {
    if (!job_)
        return;
    job_->results.abandon();
    job_.reset();
    invalidate();
}

std::optional<RebuildProgress> MeasurementRebuilder::progress() const {
    if (!job_)
        return std::nullopt;
    return RebuildProgress{job_->started, job_->done->load(std::memory_order_relaxed), job_->total};
}

bool MeasurementRebuilder::start_rebuild_job(const project::Project& project, Instant now, const WakeUp& wake_up) {
    std::vector<MeasurementRebuildContext> contexts = rebuild_contexts(project);
    if (!resample_irs(project, contexts))
        return false;
    fingerprints_ = rotation_fingerprints(contexts);
    job_ = std::make_unique<RebuildJob>();
    job_->started = now;
    job_->rate = project.sample_rate();
    job_->done = std::make_shared<std::atomic<std::uint64_t>>(0);
    for (const project::Driver& driver : project.speakers)
        job_->total += rebuild_work_units(driver);
    job_->given = spliced_as_given(project.speakers);
    job_->results = {"korvel-measurements-rebuild",
                     [drivers = project.speakers, contexts = std::move(contexts), rate = job_->rate,
                      done = job_->done](const StopToken& stop) mutable {
                         // A stopped rebuild is dropped unread.
                         return rebuild_drivers(std::move(drivers), contexts, rate, done.get(), stop)
                             .value_or(std::vector<project::Driver>());
                     },
                     wake_up};
    measurements_rate_ = job_->rate;
    return true;
}

std::optional<project::RebuiltDrivers> MeasurementRebuilder::take_rebuild_job(const project::Project& project) {
    if (!job_ || !job_->results.finished())
        return std::nullopt;
    const std::unique_ptr<RebuildJob> job = std::move(job_);
    Result<std::vector<project::Driver>> rebuilt = job->results.wait();
    if (!rebuilt) {
        log::error("[land_rebuild_job] the rebuild stopped without its results");
        invalidate();
        taken_rate_.reset();
        return rebuild_measurements_inline(project);
    }
    taken_rate_ = job->rate;
    return project::RebuiltDrivers{.drivers = std::move(*rebuilt), .given = std::move(job->given)};
}

MeasurementRebuilder::Landing MeasurementRebuilder::rebuild_landed(bool all_landed, const project::Project& project) {
    // A rebuild done here is the project's as it stands.
    const std::optional<std::uint32_t> rate = std::exchange(taken_rate_, std::nullopt);
    if (!rate)
        return Landing::Current;
    // Responses at another rate must not be shown even once: their curves would be shifted in frequency.
    if (!all_landed || *rate != project.sample_rate()) {
        invalidate();
        return Landing::Refused;
    }
    return measurements_rate_ ? Landing::Current : Landing::Outdated;
}

std::optional<project::RebuiltDrivers>
MeasurementRebuilder::rebuild_measurements_inline(const project::Project& project) {
    cancel();
    const std::vector<MeasurementRebuildContext> contexts = rebuild_contexts(project);
    if (!resample_irs(project, contexts))
        return std::nullopt;
    measurements_rate_ = project.sample_rate();
    fingerprints_ = rotation_fingerprints(contexts);
    project::RebuiltDrivers rebuilt{.given = spliced_as_given(project.speakers)};
    std::optional<std::vector<project::Driver>> drivers;
    rebuilt.finished = run_guarded("rebuild_measurements_inline", [&] {
                           drivers = rebuild_drivers(project.speakers, contexts, *measurements_rate_);
                       }).has_value();
    // A rebuild that failed on the way hands the drivers back as they came.
    rebuilt.drivers = drivers ? std::move(*drivers) : project.speakers;
    return rebuilt;
}

void MeasurementRebuilder::keep_rebuilt_measurements(const project::Project& project, double cache_limit_gb) {
    if (running() || measurements_rate_ != project.sample_rate())
        return;
    // A solve that landed since the rebuild makes it out of date, and its measurements must not be kept as current.
    const std::vector<MeasurementRebuildContext> contexts = rebuild_contexts(project);
    if (rotation_fingerprints(contexts) == fingerprints_)
        writer_.keep_rebuilt_measurements(project.speakers, contexts, project.sample_rate(),
                                          project::cache_limit_bytes(cache_limit_gb));
}

} // namespace korvel::engine
