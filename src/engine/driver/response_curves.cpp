#include "engine/driver/response_curves.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"
#include "engine/response/band_edges.h"
#include "engine/response/curve_chain.h"

#include <algorithm>

namespace korvel::engine {
namespace {

using project::OffAxisMeasurement;

/// A delay setting in seconds; only a positive one acts.
double acting_delay_s(double delay_ms) {
    return delay_ms > 0.0 ? std::min(delay_ms, project::max_delay_ms) / 1000.0 : 0.0;
}

bool shows_timing(const project::RecomputeSettings& settings) {
    return settings.show_gd || settings.show_phase;
}

CurveChain plain_chain(const project::RecomputeSettings& settings, double compensation_s) {
    return {.smoothing_oct = smoothing_octaves(settings.smooth_idx),
            .gd_compensation_s = compensation_s,
            .phase_compensation_s = compensation_s,
            .unwrap_phase = settings.unwrap_phase};
}

CurveChain filtered_chain(const ResponseCurveSettings& settings) {
    const project::RecomputeSettings& recompute = settings.recompute;
    CurveChain chain = plain_chain(recompute, acting_delay_s(settings.driver.delay_compensation_ms));
    if (recompute.adaptive_crossover_smoothing)
        chain.corners = settings.corners;
    if (recompute.enable_gd_phase_truncation) {
        chain.trim =
            trim_at_corners(settings.corners, recompute.threshold_gd_speakers_db, recompute.threshold_ph_speakers_db);
    }
    return chain;
}

void update_filtered_ir(const ResponseCurveSettings& settings, project::MeasurementCurves& curves,
                        dsp::SignalView prefiltered) {
    const double fs = settings.recompute.sample_rate;
    dsp::Signal ir = settings.fir_kernel ? settings.fir_kernel->convolve_full(prefiltered)
                                         : dsp::Signal(prefiltered.begin(), prefiltered.end());
    curves.onset_magnitude = dsp::magnitude_spectrum_from_onset(ir, fs, settings.recompute.fft_len);

    const double delay_ms = std::min(settings.driver.time_delay_ms, project::max_delay_ms);
    ir.insert(ir.begin(), round_to<std::size_t>(fs * delay_ms / 1000.0), 0.0);
    if (settings.driver.has_inverted_polarity)
        std::ranges::transform(ir, ir.begin(), std::negate());
    curves.filtered_ir = std::move(ir);
}

void update_filtered_curves(const ResponseCurveSettings& settings, project::MeasurementCurves& curves) {
    const project::RecomputeSettings& recompute = settings.recompute;
    const CurveChain chain = filtered_chain(settings);
    dsp::Curve magnitude;
    if (shows_timing(recompute)) {
        const dsp::ResponseCurve response =
            dsp::ir_to_frequency_response(curves.filtered_ir, recompute.sample_rate, recompute.fft_len);
        dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);
        magnitude = dsp::response_to_magnitude_pairs(response);
        curves.display_magnitude = dsp::resample_plot_data(magnitude);
        curves.display_group_delay = group_delay_for_plot(phase_rad, chain, curves.display_magnitude);
        curves.display_phase = phase_for_plot(std::move(phase_rad), chain, curves.display_magnitude);
    } else {
        magnitude = dsp::magnitude_spectrum(curves.filtered_ir, recompute.sample_rate, recompute.fft_len);
        if (recompute.show_thd)
            curves.display_magnitude = dsp::resample_plot_data(magnitude);
        else
            curves.display_magnitude = curves.display_group_delay = curves.display_phase = {};
    }
    curves.filtered_magnitude = magnitude_for_plot(std::move(magnitude), chain);
}

/// A gain leaves phase and group delay as they are, and those are the dear part.
bool differs_only_in_gain(std::optional<project::RawCurvesKey> computed, const project::RawCurvesKey& wanted) {
    if (computed)
        computed->gain_db = wanted.gain_db;
    return computed == wanted;
}

/// The measurement without the filters, but at the driver's gain and delay, so that it lies beside the filtered one.
void update_raw_curves(const ResponseCurveSettings& settings, const project::RebuiltMeasurement& measurement,
                       project::MeasurementCurves& curves) {
    const project::RecomputeSettings& recompute = settings.recompute;
    const project::DriverSettings& driver = settings.driver;
    const project::RawCurvesKey key{
        .rebuilt_ir_serial = measurement.rebuilt_ir.serial(),
        .gain_db = driver.gain,
        .time_delay_ms = driver.time_delay_ms,
        .delay_compensation_ms = driver.delay_compensation_ms,
        .smooth_idx = recompute.smooth_idx,
        .show_gd = recompute.show_gd,
        .show_phase = recompute.show_phase,
        .unwrap_phase = recompute.unwrap_phase,
        .sample_rate = recompute.sample_rate,
        .fft_len = recompute.fft_len,
    };
    if (curves.raw_curves_key == key)
        return;

    const CurveChain chain =
        plain_chain(recompute, acting_delay_s(driver.delay_compensation_ms) - acting_delay_s(driver.time_delay_ms));
    dsp::Curve magnitude;
    if (differs_only_in_gain(curves.raw_curves_key, key)) {
        magnitude =
            dsp::magnitude_spectrum_from_onset(measurement.rebuilt_ir, recompute.sample_rate, recompute.fft_len);
    } else {
        const dsp::ResponseCurve response =
            dsp::ir_to_response_from_onset(measurement.rebuilt_ir, recompute.sample_rate, recompute.fft_len);
        dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);
        magnitude = dsp::response_to_magnitude_pairs(response);
        curves.raw_group_delay = recompute.show_gd ? group_delay_for_plot(phase_rad, chain) : dsp::Curve();
        curves.raw_phase = recompute.show_phase ? phase_for_plot(std::move(phase_rad), chain) : dsp::Curve();
    }
    const double gain = dsp::db_to_amplitude(driver.gain);
    for (dsp::CurvePoint& point : magnitude)
        point.value *= gain;
    curves.raw_magnitude = magnitude_for_plot(std::move(magnitude), chain);
    curves.raw_curves_key = key;
}

} // namespace

project::MeasurementCurves compute_response_curves(const ResponseCurveSettings& settings,
                                                   const OffAxisMeasurement& measurement, dsp::SignalView prefiltered) {
    project::MeasurementCurves curves = measurement.curves();
    if (measurement.rebuilt_ir.empty())
        return cleared_response_curves(std::move(curves));
    update_filtered_ir(settings, curves, prefiltered);
    update_filtered_curves(settings, curves);
    update_raw_curves(settings, measurement, curves);
    return curves;
}

project::MeasurementCurves cleared_response_curves(project::MeasurementCurves curves) {
    // Every curve drawn from the response goes with it: a plot shows what it is given, so a phase or a group delay
    // left here would outlive the measurement that an undo took away.
    curves.filtered_ir = {};
    curves.onset_magnitude = curves.filtered_magnitude = {};
    curves.display_magnitude = curves.display_group_delay = curves.display_phase = {};
    curves.raw_magnitude = curves.raw_group_delay = curves.raw_phase = {};
    curves.raw_curves_key.reset();
    return curves;
}

} // namespace korvel::engine
