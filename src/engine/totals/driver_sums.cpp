#include "engine/totals/driver_sums.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/spectrum.h"
#include "engine/directivity/angle_sums.h"
#include "engine/response/curve_chain.h"
#include "engine/totals.h"
#include "engine/totals/room_average.h"

#include <algorithm>

namespace korvel::engine {
namespace {

dsp::Signal average_measurements(const project::Project& project) {
    log::debug("[KorvelApp::average_measurements] begin (room calibration mode)");
    std::vector<dsp::SignalView> irs;
    for (const project::Driver& position : project.drivers())
        if (position.enabled && position.selected() && !position.selected()->filtered_ir.empty())
            irs.push_back(position.selected()->filtered_ir);
    if (irs.empty()) {
        log::warn("[KorvelApp::average_measurements] No enabled measurements with IR data");
        return {};
    }
    if (irs.size() == 1) {
        log::debug("[KorvelApp::average_measurements] Only one measurement, returning as-is");
        return {irs[0].begin(), irs[0].end()};
    }
    const double fs = project.sample_rate();
    const bool aligned = project.room_average == project::RoomAverage::Aligned;
    dsp::Signal average = aligned                     ? dsp::average_aligned_irs(irs, fs, dsp::alignment_window_ms)
                          : project.room_shared_phase ? room_shared_phase_average(irs, fs)
                                                      : average_room_power(irs, fs);
    log::debug("[KorvelApp::average_measurements] {} average of {} measurements, len={}", aligned ? "Aligned" : "Power",
               irs.size(), average.size());
    return average;
}

FilteredSum sum_filtered_loudspeaker(const project::Project& project) {
    const Stopwatch stopwatch;
    log::debug("[KorvelApp::sum_filtered_loudspeaker] begin");
    const std::span<const project::Driver> drivers = project.drivers();
    const double fs = project.sample_rate();
    const double max_compensation_ms = max_delay_compensation_ms(drivers);
    log::debug("[KorvelApp::sum_filtered] max_delay_compensation = {:.3} ms", max_compensation_ms);
    for (std::size_t i = 0; i < drivers.size(); ++i)
        if (drivers[i].enabled && !drivers[i].measurements.empty())
            log::debug("[KorvelApp::sum_filtered] Driver {} - delay_comp={:.3}ms, relative_delay={:.3}ms, padding={} "
                       "samples",
                       i, drivers[i].delay_compensation_ms, max_compensation_ms - drivers[i].delay_compensation_ms,
                       delay_offset_samples(drivers[i], max_compensation_ms, fs));
    dsp::Signal sum = delayed_sum(drivers, fs, [](const project::Driver& driver) {
        return driver.measurements.empty() ? nullptr : &driver.measurements.front().filtered_ir;
    });
    log::debug("[KorvelApp::sum_filtered] end (computed len={}, elapsed_ms={:.2})", sum.size(),
               stopwatch.milliseconds());
    return {std::move(sum), max_compensation_ms};
}

void add_to(dsp::Signal& sum, dsp::SignalView term) {
    sum.resize(std::max(sum.size(), term.size()));
    std::ranges::transform(term, sum, sum.begin(), std::plus());
}

dsp::Signal sum_of_whole_filter_chains(const project::Project& project) {
    dsp::Signal sum;
    for (const project::Driver& driver : project.drivers())
        if (driver.enabled)
            add_to(sum, driver.filter_total_ir);
    return sum;
}

dsp::Curve thinned_magnitude(dsp::SignalView ir, const TotalsSettings& settings) {
    if (ir.empty())
        return {};
    return dsp::resample_plot_data(dsp::magnitude_spectrum(ir, settings.sample_rate, settings.fft_len));
}

/// The enabled drivers' IIR sections added up, at the frequencies of `grid`.
dsp::Curve summed_sections_magnitude(const project::Project& project, dsp::CurveView grid) {
    dsp::Curve magnitude(grid.begin(), grid.end());
    for (dsp::CurvePoint& point : magnitude) {
        dsp::Complex sum;
        for (const project::Driver& driver : project.drivers())
            if (driver.enabled)
                sum += dsp::cascade_response_at(driver.active_iir_sections(), point.freq_hz, project.sample_rate());
        point.value = dsp::bin_magnitude(sum);
    }
    return magnitude;
}

} // namespace

FilteredSum sum_filtered(const project::Project& project) {
    return project.is_room_calibration() ? FilteredSum{average_measurements(project)}
                                         : sum_filtered_loudspeaker(project);
}

dsp::Signal sum_filters(const project::Project& project) {
    log::debug("[KorvelApp::sum_filters] begin");
    dsp::Signal sum;
    for (const project::Driver& driver : project.drivers())
        if (driver.plays_fir())
            add_to(sum, driver.tot_fir_ir);
    log::debug("[KorvelApp::sum_filters] computed len={}", sum.size());
    return sum;
}

DriverSums update_driver_sums(const project::Project& project, const TotalsSettings& settings) {
    FilteredSum sum = sum_filtered(project);
    const double compensation_s = max_of(sum.max_delay_compensation, 0.0) / 1000.0;
    const PlotCurves curves = plot_curves(sum.ir, settings.sample_rate, settings.fft_len,
                                          {.smoothing_oct = smoothing_octaves(settings.smooth_idx),
                                           .gd_compensation_s = compensation_s,
                                           .phase_compensation_s = compensation_s,
                                           .unwrap_phase = settings.unwrap_phase});
    DriverSums sums;
    sums.tot_spk_raw_ir = std::move(sum.ir);
    sums.max_delay_compensation = sum.max_delay_compensation;
    sums.sum_resp_pts = curves.magnitude;
    sums.sum_gd_pts = curves.group_delay;
    sums.sum_phase_pts = curves.phase;
    if (!project.is_room_calibration()) {
        sums.tot_fir_resp_pts = thinned_magnitude(sum_filters(project), settings);
        // At the bins of the others, whether or not any driver plays a FIR.
        sums.tot_iir_resp_pts = summed_sections_magnitude(project, thinned_magnitude(dsp::Signal{1.0}, settings));
        sums.tot_firiir_resp_pts = thinned_magnitude(sum_of_whole_filter_chains(project), settings);
    }
    return sums;
}

} // namespace korvel::engine
