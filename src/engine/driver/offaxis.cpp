#include "engine/driver/offaxis.h"

#include "base/parallel.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/units.h"
#include "engine/driver/distortion.h"
#include "engine/driver/distortion_curves.h"
#include "engine/driver/response_curves.h"
#include "engine/response/band_edges.h"

namespace korvel::engine {
namespace {

using project::Driver;
using project::OffAxisMeasurement;
using project::RecomputeSettings;

/// The positions of the measurements that the selector admits, in the driver's order.
std::vector<std::size_t> admitted_positions(const Driver& driver, MeasurementSelector selector,
                                            const RecomputeSettings& settings) {
    std::vector<std::size_t> admitted;
    for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
        const OffAxisMeasurement& measurement = driver.measurements[i];
        const bool displayed = measurement.is_on_axis() ||
                               measurement.is_at(settings.display_horizontal_angle, settings.display_vertical_angle);
        if (selector == MeasurementSelector::All || displayed == (selector == MeasurementSelector::OnAxisAndAngle))
            admitted.push_back(i);
    }
    return admitted;
}

/// The rebuilt responses through the driver's gain and IIR sections, filtered as one batch.
std::vector<Samples> iir_prefilter_measurements(const Driver& driver, std::span<const std::size_t> admitted) {
    std::vector<dsp::Signal> signals = parallel_map(admitted.size(), [&](std::size_t i) {
        dsp::Signal signal = driver.measurements[admitted[i]].rebuilt_ir.to_vector();
        dsp::scale(signal, dsp::db_to_amplitude(driver.gain));
        return signal;
    });
    dsp::sosfilt_batch(signals, driver.active_iir_sections());
    return {std::move_iterator(signals.begin()), std::move_iterator(signals.end())};
}

std::vector<Samples> prefiltered_responses(const Driver& driver, std::span<const std::size_t> admitted,
                                           IirPrefilterCache* cache) {
    const dsp::CascadeView sections = driver.active_iir_sections();
    if (!cache || sections.empty())
        return iir_prefilter_measurements(driver, admitted);

    IirPrefilterCache::Key key{.sections = {sections.begin(), sections.end()}, .gain_db = driver.gain};
    for (const std::size_t position : admitted)
        key.rebuilt_ir_serials.push_back(driver.measurements[position].rebuilt_ir.serial());
    if (cache->key != key)
        *cache = {std::move(key), iir_prefilter_measurements(driver, admitted)};
    return cache->filtered;
}

void clear_disabled_driver(Driver& driver) {
    for (OffAxisMeasurement& measurement : driver.measurements) {
        measurement.curves() = cleared_response_curves(std::move(measurement.curves()));
        measurement.thd_curve = {};
    }
    driver.selected_gd_curve = driver.selected_phase_curve = {};
    driver.offaxis_job_key.reset();
}

void update_selected_curves(Driver& driver, const RecomputeSettings& settings) {
    if (!settings.show_gd && !settings.show_phase) {
        driver.selected_mag_curve = driver.selected_gd_curve = driver.selected_phase_curve = {};
    } else if (const OffAxisMeasurement* selected = driver.selected()) {
        driver.selected_mag_curve = selected->display_magnitude;
        driver.selected_gd_curve = selected->display_group_delay;
        driver.selected_phase_curve = selected->display_phase;
    }
}

/// Analyses the displayed capture again unless its distortion is current.
void refresh_selected_distortion(Driver& driver, std::size_t fft_len) {
    const OffAxisMeasurement* selected = driver.selected();
    if (!selected || !selected->ir_captured_via_software || selected->dist_spk_ir.empty())
        return;
    if (!project::distortion_current(driver, *selected, fft_len)) {
        const AnglePair angles = angles_of(*selected);
        driver = compute_thd_after_capture(std::move(driver), fft_len, angles).copy;
        driver.thd_fft_len = fft_len;
    }
}

void update_distortion_curves(Driver& driver, const RecomputeSettings& settings, const dsp::CrossoverCorners& corners) {
    if (!settings.show_thd) {
        for (OffAxisMeasurement& measurement : driver.measurements) {
            measurement.thd_curve = {};
            measurement.hd_curves.clear();
        }
        return;
    }
    refresh_selected_distortion(driver, settings.fft_len);

    DistortionDisplay display{HDDisplayMode{settings.hd_display_mode}, smoothing_octaves(settings.smooth_idx)};
    if (settings.enable_gd_phase_truncation && (corners.high_pass || corners.low_pass)) {
        display.trim = {settings.threshold_thd_speakers_db, corners.high_pass.has_value(),
                        corners.low_pass.has_value()};
    }
    parallel_for(driver.measurements.size(), [&](std::size_t i) {
        OffAxisMeasurement& measurement = driver.measurements[i];
        measurement.thd_curve = distortion_display_curve(display, measurement);
        measurement.hd_curves = harmonic_display_curves(display, measurement);
    });
}

} // namespace

std::size_t IirPrefilterCache::size_bytes() const {
    std::size_t samples = 0;
    for (const Samples& response : filtered)
        samples += response.size();
    return samples * sizeof(double);
}

MeasurementCurvesFound measurement_curves(const Driver& driver, MeasurementSelector selector,
                                          const RecomputeSettings& settings, IirPrefilterCache* cache,
                                          const StopToken& stop) {
    MeasurementCurvesFound found{.selector = selector};
    if (!driver.enabled || driver.measurements.empty())
        return found;
    const bool all = selector == MeasurementSelector::All;
    const std::vector<std::size_t> admitted = admitted_positions(driver, selector, settings);
    const std::vector<Samples> prefiltered = prefiltered_responses(driver, admitted, all ? cache : nullptr);
    const bool has_fir = driver.plays_fir();
    const dsp::PooledConvolver fir_kernel(driver.tot_fir_ir);
    const ResponseCurveSettings curve_settings{settings, driver, driver_crossover_corners(driver),
                                               has_fir ? &fir_kernel : nullptr};
    found.measurements.resize(admitted.size());
    parallel_for(admitted.size(), [&](std::size_t i) {
        found.measurements[i].position = admitted[i];
        if (!stop.is_raised())
            found.measurements[i].curves =
                compute_response_curves(curve_settings, driver.measurements[admitted[i]], prefiltered[i]);
    });
    found.complete = !stop.is_raised();
    return found;
}

Driver with_measurement_curves(Driver driver, MeasurementCurvesFound found, const RecomputeSettings& settings) {
    if (!driver.enabled) {
        clear_disabled_driver(driver);
        return driver;
    }
    if (driver.measurements.empty())
        return driver;
    if (found.selector == MeasurementSelector::All)
        driver.offaxis_job_key.reset();
    for (MeasurementCurvesFound::Computed& computed : found.measurements)
        if (computed.curves)
            driver.measurements[computed.position].curves() = std::move(*computed.curves);
    if (!found.complete)
        return driver;

    update_selected_curves(driver, settings);
    update_distortion_curves(driver, settings, driver_crossover_corners(driver));
    return driver;
}

Driver compute_offaxis_measurements(Driver driver, MeasurementSelector selector, const RecomputeSettings& settings,
                                    IirPrefilterCache* cache, const StopToken& stop) {
    MeasurementCurvesFound found = measurement_curves(driver, selector, settings, cache, stop);
    return with_measurement_curves(std::move(driver), std::move(found), settings);
}

} // namespace korvel::engine
