#include "base/clock.h"
#include "base/log.h"
#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/levels.h"
#include "engine/directivity/angle_sums.h"
#include "engine/global_filters.h"
#include "engine/response/band_edges.h"
#include "engine/response/curve_chain.h"
#include "engine/response/phase_view.h"
#include "engine/totals.h"

namespace korvel::engine {
namespace {

constexpr double global_iir_ir_duration_s = 0.1;

DisplayResponse display_response(Samples ir, const PlotCurves& curves) {
    return {std::move(ir), curves.magnitude, curves.group_delay, curves.phase, {}};
}

/// The chain of a global filter's own curves, which are never smoothed.
CurveChain filter_curve_chain(const project::Project& project, const TotalsSettings& settings, double threshold_gd_db,
                              double threshold_ph_db) {
    CurveChain chain{.unwrap_phase = settings.unwrap_phase};
    if (settings.enable_gd_phase_truncation)
        chain.trim = trim_at_iir_passes(active_global_filters(project), threshold_gd_db, threshold_ph_db);
    return chain;
}

DisplayResponse update_iir(const project::Project& project, const TotalsSettings& settings) {
    const dsp::CascadeView sections = active_global_sections(project);
    if (sections.empty())
        return {};
    const Stopwatch stopwatch;
    log::debug("[KorvelApp::update_iir] begin");
    const double fs = settings.sample_rate;
    const dsp::ResponseCurve response = cascade_frequency_response(sections, settings.fft_len / 2 + 1, fs);
    const CurveChain chain =
        filter_curve_chain(project, settings, settings.threshold_gd_iir_db, settings.threshold_ph_iir_db);
    dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);

    dsp::Signal ir = cascade_impulse_response(sections, global_iir_ir_duration_s, fs);
    if (const double peak = dsp::peak_level(ir); project.norm_irs && peak > 0.0)
        for (double& sample : ir)
            sample /= peak;

    DisplayResponse iir;
    iir.ir = std::move(ir);
    iir.resp_pts = dsp::response_to_magnitude_pairs(response);
    iir.gd_pts = group_delay_for_plot(phase_rad, chain, iir.resp_pts);
    iir.phase_pts = phase_for_plot(std::move(phase_rad), chain, iir.resp_pts);
    log::debug("[KorvelApp::update_iir] end (global_iir_resp_pts={}, elapsed_ms={:.2})", iir.resp_pts.size(),
               stopwatch.milliseconds());
    return iir;
}

DisplayResponse update_global_filter_response(const project::Project& project, const TotalsSettings& settings,
                                              const GlobalCorrection& correction) {
    if (!global_fir_is_active(project, correction))
        return {};
    const double fs = settings.sample_rate;
    const Samples ir = fir_then_sections_ir(correction.global_fir_taps, active_global_sections(project),
                                            active_global_filters(project), fs);
    const CurveChain chain =
        filter_curve_chain(project, settings, settings.threshold_gd_firiir_db, settings.threshold_ph_firiir_db);
    return display_response(ir, plot_curves(ir, fs, settings.fft_len, chain));
}

/// The delays, in seconds, that the curves of a summed loudspeaker are drawn without.
struct RemovedDelays {
    double drivers_s = 0.0;
    double fir_in_group_delay_s = 0.0;
    double fir_in_phase_s = 0.0;
};

DisplayResponse speaker_response(const project::Project& project, const TotalsSettings& settings,
                                 dsp::SignalView raw_ir, const GlobalFilterCopy& filters, RemovedDelays removed) {
    if (raw_ir.empty())
        return {};
    const double fs = settings.sample_rate;
    CurveChain chain{.smoothing_oct = smoothing_octaves(settings.smooth_idx),
                     .gd_compensation_s = removed.drivers_s + removed.fir_in_group_delay_s,
                     .phase_compensation_s = removed.drivers_s + removed.fir_in_phase_s,
                     .unwrap_phase = settings.unwrap_phase};
    if (settings.adaptive_crossover_smoothing)
        chain.corners = system_band_edges(project.drivers(), active_global_filters(project));

    const Samples ir = apply_filter_chain(raw_ir, filters);
    DisplayResponse speaker = display_response(ir, plot_curves(ir, fs, settings.fft_len, chain));
    speaker.phase_view_pts = phase_display_points(speaker.phase_pts, ir,
                                                  {.fs = fs,
                                                   .reference_samples = removed.drivers_s * fs,
                                                   .lower_hz = settings.axis.freq_axis_min_hz,
                                                   .upper_hz = settings.axis.freq_axis_max_hz,
                                                   .unwrapped = settings.unwrap_phase,
                                                   .time_centred = project.time_centered_phase});
    return speaker;
}

} // namespace

TotalSpeaker update_drivers_totals(const project::Project& project, const TotalsSettings& settings,
                                   const DriverSums& sums, const GlobalCorrection& correction) {
    TotalSpeaker total;
    total.global_iir = update_iir(project, settings);
    total.global_filter = update_global_filter_response(project, settings, correction);
    if (sums.tot_spk_raw_ir.empty())
        return total;

    const GlobalFilterCopy filters = copy_global_filters_for_worker(project, correction);
    const double drivers_s = max_of(sums.max_delay_compensation, 0.0) / 1000.0;
    const double fir_s = project.global_cor.compensate_plot_delay
                             ? static_cast<double>(correction.global_fir_peak_index) / settings.sample_rate
                             : 0.0;
    if (drivers_s > 0.0)
        log::debug("[KorvelApp::update_drivers] Applied tot_spk delay compensation: {:.3} ms ({:.6} s)",
                   sums.max_delay_compensation, drivers_s);
    // Time-centring takes out the whole delay up to the peak, the FIR's included.
    const RemovedDelays removed{drivers_s, fir_s, project.time_centered_phase ? 0.0 : fir_s};
    total.tot_spk = speaker_response(project, settings, sums.tot_spk_raw_ir, filters, removed);

    const AnglePair angles{settings.display_horizontal_angle, settings.display_vertical_angle};
    if (angles != AnglePair{}) {
        log::debug("[KorvelApp::update_drivers] Computing display angle sum (H{}° V{}°)", angles.horizontal,
                   angles.vertical);
        total.angle_spk =
            speaker_response(project, settings, sum_filtered_at_angle(project.drivers(), angles, settings.sample_rate),
                             filters, removed);
    }
    return total;
}

} // namespace korvel::engine
