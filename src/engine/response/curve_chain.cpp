#include "engine/response/curve_chain.h"

#include "dsp/signal/band.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/plot_thinning.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <algorithm>

namespace korvel::engine {

double smoothing_octaves(std::size_t smooth_idx) {
    return dsp::smoothing_half_widths_oct[std::min(smooth_idx, dsp::smoothing_half_widths_oct.size() - 1)];
}

dsp::Curve magnitude_for_plot(dsp::Curve magnitude, const CurveChain& chain) {
    if (chain.smoothing_oct > 0.0)
        magnitude = dsp::smooth_fractional_octave(std::move(magnitude), chain.smoothing_oct, chain.corners);
    return dsp::resample_plot_data(magnitude);
}

dsp::Curve group_delay_at_bins(dsp::CurveView phase_rad, const CurveChain& chain, dsp::CurveView trim_reference) {
    const dsp::BandEdgeSearch band{chain.trim.threshold_gd_db, chain.trim.low, chain.trim.high};
    dsp::Curve delay = dsp::group_delay_from_phase(phase_rad);
    if (chain.smoothing_oct > 0.0) {
        // The noise beyond the edges must not leak into the band.
        if (chain.trim.applies())
            delay = dsp::hold_outside_band(std::move(delay), trim_reference, band);
        delay = dsp::smooth_fractional_octave(std::move(delay), chain.smoothing_oct);
    }
    if (chain.trim.applies())
        delay = dsp::find_band_edges(delay, trim_reference, band);
    for (dsp::CurvePoint& point : delay)
        point.value -= chain.gd_compensation_s;
    return delay;
}

dsp::Curve group_delay_for_plot(dsp::CurveView phase_rad, const CurveChain& chain, dsp::CurveView trim_reference) {
    return dsp::resample_plot_data(group_delay_at_bins(phase_rad, chain, trim_reference));
}

dsp::Curve phase_for_plot(dsp::Curve phase_rad, const CurveChain& chain, dsp::CurveView trim_reference) {
    const dsp::BandEdgeSearch band{chain.trim.threshold_ph_db, chain.trim.low, chain.trim.high};
    for (dsp::CurvePoint& point : phase_rad)
        point.value += dsp::two_pi * point.freq_hz * chain.phase_compensation_s;
    if (chain.smoothing_oct > 0.0) {
        if (chain.trim.applies())
            phase_rad = dsp::extrapolate_outside_band(std::move(phase_rad), trim_reference, band);
        phase_rad = dsp::smooth_phase_detrended(std::move(phase_rad), chain.smoothing_oct);
    }
    if (chain.trim.applies())
        phase_rad = dsp::find_band_edges(phase_rad, trim_reference, band);
    return chain.unwrap_phase ? dsp::resample_plot_data(dsp::phase_to_degrees(phase_rad))
                              : dsp::phase_to_wrapped_degrees(phase_rad);
}

PlotCurves plot_curves(dsp::ResponseView response, const CurveChain& chain) {
    dsp::Curve magnitude = dsp::response_to_magnitude_pairs(response);
    dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);
    const dsp::Curve reference = chain.trim.applies() ? dsp::resample_plot_data(magnitude) : dsp::Curve();

    PlotCurves curves;
    curves.magnitude = magnitude_for_plot(std::move(magnitude), chain);
    curves.group_delay = group_delay_for_plot(phase_rad, chain, reference);
    curves.phase = phase_for_plot(std::move(phase_rad), chain, reference);
    return curves;
}

PlotCurves plot_curves(dsp::SignalView ir, double fs, std::size_t fft_len, const CurveChain& chain) {
    return ir.empty() ? PlotCurves() : plot_curves(dsp::ir_to_frequency_response(ir, fs, fft_len), chain);
}

} // namespace korvel::engine
