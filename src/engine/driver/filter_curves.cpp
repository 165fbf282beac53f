#include "engine/driver/filter_curves.h"

#include "dsp/signal/curve.h"
#include "dsp/signal/spectrum.h"
#include "engine/response/band_edges.h"
#include "engine/response/curve_chain.h"
#include "engine/response/filter_chain.h"

#include <utility>

namespace korvel::engine {
namespace {

/// Filters are drawn as they are: neither smoothed nor compensated.
CurveChain filter_curve_chain(const project::RecomputeSettings& settings, const BandTrim& trim) {
    return {.unwrap_phase = settings.unwrap_phase, .trim = settings.enable_gd_phase_truncation ? trim : BandTrim()};
}

dsp::Curve flat_curve(double value) {
    return {{10.0, value}, {24000.0, value}};
}

} // namespace

FilterCurves filter_preview(const project::Driver& driver, const project::RecomputeSettings& settings) {
    const BandTrim trim = trim_at_corners(driver_crossover_corners(driver), settings.threshold_gd_firiir_db,
                                          settings.threshold_ph_firiir_db);
    // A driver without a FIR plays its sections from the first sample, with none of a FIR's latency.
    Samples ir =
        fir_then_sections_ir(driver.plays_fir() ? driver.tot_fir_ir : Samples{1.0}, driver.active_iir_sections(),
                             driver.selected_iir_filters(), settings.sample_rate);
    PlotCurves curves = plot_curves(ir, settings.sample_rate, settings.fft_len, filter_curve_chain(settings, trim));
    return {std::move(ir), std::move(curves)};
}

PlotCurves fir_curves(const project::Driver& driver, const project::RecomputeSettings& settings) {
    if (!driver.plays_fir())
        return {};
    const CurveChain chain = filter_curve_chain(settings, {.low = driver.has_hp_filter,
                                                           .high = driver.has_lp_filter,
                                                           .threshold_gd_db = settings.threshold_gd_fir_db,
                                                           .threshold_ph_db = settings.threshold_ph_fir_db});
    const dsp::ResponseCurve response =
        dsp::ir_to_frequency_response(driver.tot_fir_ir, settings.sample_rate, settings.fft_len);
    dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);
    PlotCurves curves;
    curves.magnitude = magnitude_for_plot(dsp::response_to_magnitude_pairs(response), chain);
    curves.group_delay = group_delay_at_bins(phase_rad, chain, curves.magnitude);
    curves.phase = phase_for_plot(std::move(phase_rad), chain, curves.magnitude);
    return curves;
}

FilterCurves iir_curves(const project::Driver& driver, const project::RecomputeSettings& settings) {
    constexpr double impulse_duration_s = 0.02;
    const dsp::CascadeView sections = driver.active_iir_sections();
    FilterCurves found{.ir = cascade_impulse_response(sections, impulse_duration_s, settings.sample_rate),
                       .curves = {flat_curve(1.0), flat_curve(0.0), flat_curve(0.0)}};
    if (!sections.empty()) {
        const BandTrim trim = trim_at_iir_passes(driver.selected_iir_filters(), settings.threshold_gd_iir_db,
                                                 settings.threshold_ph_iir_db);
        found.curves = plot_curves(cascade_frequency_response(sections, settings.fft_len, settings.sample_rate),
                                   filter_curve_chain(settings, trim));
    }
    return found;
}

} // namespace korvel::engine
