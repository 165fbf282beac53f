#include "base/numeric.h"
#include "dsp/design/fir_chain.h"
#include "dsp/design/polarity.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/spectrum.h"
#include "engine/directivity/spatial_average.h"
#include "engine/global_filters.h"
#include "engine/response/curve_chain.h"
#include "engine/totals.h"

namespace korvel::engine {
namespace {

bool has_enabled_stage(const dsp::COR& cor) {
    return cor.mag_enabled || cor.phase_enabled;
}

/// Whether the loudspeaker plays inverted, judged driver by driver because their sum may cancel at a crossover.
std::optional<bool> loudspeaker_is_inverted(const project::Project& project) {
    constexpr double lowest_judged_hz = 20.0;
    const dsp::COR& cor = project.global_cor;
    if (!cor.phase_enabled || project.is_room_calibration())
        return std::nullopt;
    std::vector<dsp::SignalView> irs;
    for (const project::Driver& driver : project.drivers())
        if (driver.enabled && !driver.measurements.empty())
            irs.push_back(driver.measurements.front().filtered_ir);
    if (irs.empty())
        return std::nullopt;
    return dsp::detect_combined_inverted_polarity(irs, project.sample_rate(), max_of(cor.phase_f_min, lowest_judged_hz),
                                                  cor.phase_f_max);
}

dsp::CorrectionStages design_stages(const project::Project& project, const TotalsSettings& settings,
                                    const DriverSums& sums) {
    const double fs = settings.sample_rate;
    return dsp::design_global_corrections({.cor = project.global_cor,
                                           .impulse_response = sums.tot_spk_raw_ir,
                                           .response_provider = directivity_target_evaluator(
                                               project, spatial_reference(project.global_cor), fs, settings.fft_len),
                                           .sections = active_global_sections(project),
                                           .n_taps = project.global_fir_n_taps,
                                           .fs = fs,
                                           .fft_len = settings.fft_len,
                                           .shared_phase_target = &project.phase_target,
                                           .legacy_tuning = project.legacy_fir_correction_tuning,
                                           .auto_eq_active = project.iir_filter_tab == project::auto_eq_tab},
                                          loudspeaker_is_inverted(project));
}

void add_fir_curves(GlobalCorrection& correction, const TotalsSettings& settings) {
    if (correction.global_fir_taps.empty())
        return;
    const dsp::ResponseCurve response =
        dsp::ir_to_frequency_response(correction.global_fir_taps, settings.sample_rate, settings.fft_len);
    correction.global_fir_resp_pts = dsp::response_to_magnitude_pairs(response);
    if (!correction.global_fir_ready)
        return;
    dsp::Curve phase_rad = dsp::response_to_phase_pairs(response);
    correction.global_fir_gd_pts =
        group_delay_at_bins(phase_rad, {.smoothing_oct = smoothing_octaves(settings.smooth_idx)});
    correction.global_fir_phase_pts = phase_for_plot(std::move(phase_rad), {.unwrap_phase = settings.unwrap_phase});
}

} // namespace

GlobalCorrection update_global_correction(const project::Project& project, const TotalsSettings& settings,
                                          const DriverSums& sums) {
    GlobalCorrection correction;
    if (!project.has_global_corr_filter || sums.tot_spk_raw_ir.empty())
        return correction;

    const dsp::COR& cor = project.global_cor;
    const auto stages = std::make_shared<const dsp::CorrectionStages>(design_stages(project, settings, sums));
    const Samples magnitude_fir = stages->magnitude.taps;
    const Samples phase_fir = stages->phase.taps;
    correction.global_cor_design_outputs = stages;
    correction.global_corr_pre_iir_fir =
        pre_iir_correction_impulse(cor.effective_calculation_order(), magnitude_fir, phase_fir);

    if (std::optional<dsp::Signal> taps = dsp::design_fir(cor, magnitude_fir, phase_fir, project.global_fir_n_taps,
                                                          settings.sample_rate, project.global_final_window_beta)) {
        const std::size_t peak = dsp::last_peak_index(*taps);
        const bool plots_lose_delay =
            (cor.compensate_plot_delay && has_enabled_stage(cor)) || project.time_centered_phase;
        correction.global_fir_taps = std::move(*taps);
        correction.global_fir_delay_ms = static_cast<double>(peak) / settings.sample_rate * 1000.0;
        correction.global_fir_peak_index = plots_lose_delay ? peak : 0;
        correction.global_fir_ready = true;
    } else {
        correction.global_fir_taps = magnitude_fir;
        correction.global_phase_fir_taps = phase_fir;
    }
    add_fir_curves(correction, settings);
    return correction;
}

bool global_fir_is_active(const project::Project& project, const GlobalCorrection& correction) {
    return project.has_global_corr_filter && has_enabled_stage(project.global_cor) &&
           !correction.global_fir_taps.empty();
}

} // namespace korvel::engine
