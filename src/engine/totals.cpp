#include "engine/totals.h"

#include "base/log.h"
#include "dsp/signal/resampling.h"

namespace korvel::engine {

Totals compute_totals(const project::Project& project, const TotalsSettings& settings) {
    std::size_t enabled = 0;
    std::size_t measurements = 0;
    for (const project::Driver& driver : project.drivers()) {
        enabled += driver.enabled;
        measurements += driver.measurements.size();
    }
    log::debug("[update_drivers] Parallel processing complete: {} enabled/{} total drivers, {} measurements", enabled,
               project.n_speakers, measurements);

    Totals totals;
    totals.sums() = update_driver_sums(project, settings);
    totals.correction() = update_global_correction(project, settings, totals);
    totals.speaker() = update_drivers_totals(project, settings, totals, totals);
    return totals;
}

dsp::Signal total_impulse_at(const project::Project& project, const Totals& totals, std::uint32_t target_rate) {
    const std::uint32_t fs = project.sample_rate();
    if (target_rate == fs)
        return totals.tot_spk.ir.to_vector();
    log::info("[KorvelApp::total_impulse_at] Resampling IR: {} -> {} Hz", fs, target_rate);
    return dsp::resample_signal(totals.tot_spk.ir, fs, target_rate);
}

} // namespace korvel::engine
