#include "engine/jobs/offaxis_pass.h"

#include "base/log.h"
#include "base/parallel.h"
#include "engine/directivity/spatial_average.h"
#include "engine/global_filters.h"
#include "engine/jobs/driver_recompute.h"
#include "engine/response/curve_chain.h"

#include <algorithm>

namespace korvel::engine {
namespace {

constexpr std::size_t max_cache_bytes = std::size_t{1} << 28;

std::vector<std::size_t> drivers_with_stale_angles(const OffAxisDiJob& job) {
    std::vector<std::size_t> stale;
    for (std::size_t i = 0; i < job.project.speakers.size(); ++i)
        if (const project::Driver& driver = job.project.speakers[i];
            !project::job_key_matches(driver.offaxis_job_key, driver, job.settings))
            stale.push_back(i);
    return stale;
}

/// The cache pays while the user works on some drivers; what changes them all is unlikely to be repeated.
void compute_all_angles(OffAxisDiJob& job, std::span<const std::size_t> stale, std::vector<IirPrefilterCache>& cache,
                        const StopToken& stop) {
    std::vector<project::Driver>& drivers = job.project.speakers;
    const bool retained = stale.size() == 1 || stale.size() < drivers.size();
    cache.resize(drivers.size());
    for (std::size_t i = 0; i < cache.size(); ++i)
        if (!retained || !std::ranges::binary_search(stale, i))
            cache[i] = {};

    project::RecomputeSettings without_distortion = job.settings;
    without_distortion.show_thd = false;
    for (const std::size_t i : stale) {
        if (stop.is_raised())
            break;
        drivers[i] = compute_offaxis_measurements(std::move(drivers[i]), MeasurementSelector::All, without_distortion,
                                                  retained ? &cache[i] : nullptr, stop);
        drivers[i].offaxis_job_key = project::snapshot_driver_for_job(drivers[i], job.settings);
    }

    std::size_t cache_bytes = 0;
    for (const IirPrefilterCache& entry : cache)
        cache_bytes += entry.size_bytes();
    if (cache_bytes > max_cache_bytes)
        cache.clear();
}

bool correction_follows_angles(const project::Project& project) {
    return project.has_global_corr_filter && project.global_cor.mag_enabled &&
           spatial_reference(project.global_cor) != SpatialReference::OnAxis;
}

OffAxisDiResult run_pass(OffAxisDiJob& job, OffAxisWorkerState& state, const StopToken& stop) {
    OffAxisDiResult result;
    log::debug("[OffAxis+DI Worker] Computing off-axis measurements");
    std::vector<std::size_t>& computed = result.curves.computed;
    computed = drivers_with_stale_angles(job);
    compute_all_angles(job, computed, state.measurement_cache, stop);
    if (stop.is_raised())
        return result;
    log::debug("[OffAxis+DI Worker] Off-axis computation complete");

    Totals& totals = job.totals;
    if (!computed.empty() && correction_follows_angles(job.project)) {
        totals.correction() = update_global_correction(job.project, job.settings, totals);
        totals.speaker() = update_drivers_totals(job.project, job.settings, totals, totals);
        result.totals = totals;
    }
    const SpectrumSettings spectrum{.fs = static_cast<double>(job.settings.sample_rate),
                                    .fft_len = job.settings.fft_len,
                                    .smoothing_oct = smoothing_octaves(job.settings.smooth_idx)};
    result.directivity = compute_directivity_curves(job.project, copy_global_filters_for_worker(job.project, totals),
                                                    spectrum, job.extras, stop);
    result.curves.drivers = std::move(job.project.speakers);
    return result;
}

} // namespace

bool has_offaxis_work(const project::Project& project, const project::RecomputeSettings& settings,
                      DirectivityExtras extras) {
    // The sonogram window shows the loudspeaker at every measured angle, the axis alone included.
    if (extras.sonogram_open && !project.is_room_calibration() &&
        std::ranges::any_of(project.drivers(), [](const project::Driver& driver) {
            return driver.enabled && !driver.measurements.empty();
        }))
        return true;
    if (extras.compute_di)
        return has_offaxis_measurements(project);
    return std::ranges::any_of(project.drivers(), [&](const project::Driver& driver) {
        return driver.enabled && std::ranges::any_of(driver.measurements, [&](const auto& measurement) {
                   return project::is_left_to_offaxis_pass(measurement, settings);
               });
    });
}

std::optional<OffAxisDiResult> offaxis_di_worker(OffAxisDiJob job, OffAxisWorkerState& state, const StopToken& stop) {
    const std::scoped_lock lock(state.in_use);
    std::optional<OffAxisDiResult> result;
    if (!stop.is_raised())
        background_thread_pool().run([&] { result = run_pass(job, state, stop); });
    if (stop.is_raised())
        result.reset();
    return result;
}

} // namespace korvel::engine
