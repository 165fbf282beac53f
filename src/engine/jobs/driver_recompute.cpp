#include "engine/jobs/driver_recompute.h"

#include "base/parallel.h"
#include "engine/driver/distortion.h"
#include "engine/driver/recompute.h"

#include <algorithm>

namespace korvel::engine {
namespace {

/// Whether the measurement was analysed again meanwhile, on the interface thread, with the window that the driver asks
/// for now, while the job's copy was analysed otherwise.
bool analysed_since(const project::Driver& driver, const project::OffAxisMeasurement& live,
                    const project::OffAxisMeasurement& computed) {
    const std::optional<dsp::HarmonicWindow> wanted = effective_harmonic_window(driver);
    const auto analysed_as_wanted = [&](const project::OffAxisMeasurement& measurement) {
        return !measurement.harmonic_spectra.empty() && measurement.thd_harmonic_window == wanted;
    };
    return analysed_as_wanted(live) && !analysed_as_wanted(computed);
}

} // namespace

std::vector<std::size_t> drivers_needing_recompute(const project::Project& project,
                                                   const project::RecomputeSettings& settings) {
    std::vector<std::size_t> stale;
    for (std::size_t i = 0; i < project.speakers.size(); ++i)
        if (!project::job_key_matches(project.speakers[i].job_key, project.speakers[i], settings))
            stale.push_back(i);
    return stale;
}

namespace {

/// Recomputes those drivers in place and in parallel, and returns their positions.
std::vector<std::size_t> recompute_changed_drivers(project::Project& copy, const project::RecomputeSettings& settings) {
    const std::vector<std::size_t> stale = drivers_needing_recompute(copy, settings);
    parallel_for(stale.size(), [&](std::size_t i) {
        project::Driver& driver = copy.speakers[stale[i]];
        recompute_filters(driver, settings);
        driver.offaxis_job_key.reset();
    });
    return stale;
}

} // namespace

RecomputeResult driver_recompute_job(project::Project copy, const TotalsSettings& settings, const StopToken& stop) {
    RecomputeResult result;
    result.drivers.recomputed = recompute_changed_drivers(copy, settings);
    if (!stop.is_raised())
        result.totals = compute_totals(copy, settings);
    result.drivers.drivers = std::move(copy.speakers);
    return result;
}

bool has_same_measurements(const project::Driver& driver, const project::Driver& copy) {
    return driver.uid == copy.uid &&
           std::ranges::equal(driver.measurements, copy.measurements, [](const auto& a, const auto& b) {
               return a.is_at(b.horizontal_angle, b.vertical_angle) && a.rebuilt_ir.same_buffer(b.rebuilt_ir);
           });
}

bool land_recomputed_driver(project::Driver& driver, project::Driver computed) {
    if (!has_same_measurements(driver, computed))
        return false;
    driver.results() = std::move(computed.results());
    driver.needs_recompute = computed.needs_recompute || computed.data_revision != driver.data_revision;
    driver.offaxis_job_key.reset();
    for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
        project::OffAxisMeasurement& measurement = driver.measurements[i];
        project::OffAxisMeasurement& result = computed.measurements[i];
        // A capture that came in meanwhile brought its own harmonics, and is rebuilt next.
        if (!measurement.raw_spk_ir.same_buffer(result.raw_spk_ir))
            continue;
        // The newer analysis stays; the driver's changed revision brings a recompute that takes it up.
        if (!analysed_since(driver, measurement, result))
            measurement.distortion() = std::move(result.distortion());
        measurement.curves() = std::move(result.curves());
    }
    return true;
}

bool land_recomputed_drivers(std::span<project::Driver> drivers, RecomputedDrivers result) {
    const bool same_list = std::ranges::equal(drivers, result.drivers, has_same_measurements);
    for (const std::size_t index : result.recomputed)
        if (index < drivers.size() && !land_recomputed_driver(drivers[index], std::move(result.drivers[index])))
            drivers[index].job_key.reset();
    return same_list;
}

} // namespace korvel::engine
