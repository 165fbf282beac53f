#include "engine/driver/recompute.h"

#include "base/parallel.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/fir_chain.h"
#include "engine/driver/correction.h"
#include "engine/driver/filter_curves.h"
#include "engine/driver/offaxis.h"
#include "engine/response/filter_chain.h"

#include <utility>

namespace korvel::engine {
namespace {

using project::Driver;
using project::RecomputeSettings;

/// Designs a crossover's FIR unless `key` shows that `fir` is already that design.
template <class Crossover>
void update_crossover_fir(const Crossover& crossover, std::size_t n_taps, std::uint32_t sample_rate,
                          std::optional<project::CrossoverFirKey>& key, Samples& fir) {
    const project::CrossoverFirKey wanted{crossover, n_taps, sample_rate};
    if (key == wanted)
        return;
    fir = dsp::design_crossover_fir(crossover, n_taps, sample_rate);
    key = wanted;
}

void update_crossover_firs(Driver& driver, const RecomputeSettings& settings) {
    const std::size_t n_taps = effective_tap_count(driver, settings);
    if (driver.has_lp_filter)
        update_crossover_fir(driver.lp, n_taps, settings.sample_rate, driver.lp_fir_key, driver.fir_lp_ir);
    if (driver.has_hp_filter)
        update_crossover_fir(driver.hp, n_taps, settings.sample_rate, driver.hp_fir_key, driver.fir_hp_ir);
}

void update_iir_sections(Driver& driver, double fs) {
    if (driver.uses_auto_eq())
        driver.auto_eq_sos = enabled_set_sections(driver.auto_eq.enabled, driver.auto_eq.filters, fs);
    else
        driver.iir_filters_sos = enabled_set_sections(driver.iir_filters.enabled, driver.iir_filters.filters, fs);
}

void update_tot_fir(Driver& driver, const RecomputeSettings& settings) {
    dsp::FirChainOutput chain = dsp::design_driver_fir({
        .cor = driver.cor,
        .correction_on = driver.has_corr_filter,
        .magnitude_fir = driver.fir_corr_ir,
        .phase_fir = driver.fir_phase_corr_ir,
        .low_pass = {driver.has_lp_filter ? driver.fir_lp_ir.span() : dsp::SignalView(), driver.lp.causality,
                     dsp::CrossoverPrototype{driver.lp, false, static_cast<double>(settings.sample_rate)}},
        .high_pass = {driver.has_hp_filter ? driver.fir_hp_ir.span() : dsp::SignalView(), driver.hp.causality,
                      dsp::CrossoverPrototype{driver.hp, true, static_cast<double>(settings.sample_rate)}},
        .n_taps = effective_tap_count(driver, settings),
        .fs = static_cast<double>(settings.sample_rate),
        .correction_delay_ms = driver.fir_comp_delay_ms,
        .final_window_beta = driver.final_window_beta,
        .causal_alignment = settings.enable_auto_causal_alignment,
    });
    driver.tot_fir_ir = std::move(chain.taps);
    driver.delay_ms = chain.peak_ms;
}

void update_auto_eq_input(Driver& driver) {
    const std::uint64_t hash = auto_eq_input_from_driver(driver).hash();
    if (driver.auto_eq_input_hash && *driver.auto_eq_input_hash != hash)
        driver.auto_eq_input_changed = true;
    driver.auto_eq_input_hash = hash;
}

} // namespace

Driver recompute_filters(Driver driver, const RecomputeSettings& settings) {
    update_crossover_firs(driver, settings);
    update_iir_sections(driver, settings.sample_rate);
    if (driver.has_corr_filter)
        driver = update_fir_corr_ir(std::move(driver), settings);
    update_tot_fir(driver, settings);

    // Each of these reads the finished filters and hands back curves of its own, which land once all are done.
    driver.select_measurement(settings.display_horizontal_angle, settings.display_vertical_angle);
    FilterCurves preview;
    PlotCurves fir;
    FilterCurves iir;
    MeasurementCurvesFound displayed;
    parallel_for(4, [&](std::size_t step) {
        switch (step) {
        case 0: displayed = measurement_curves(driver, MeasurementSelector::OnAxisAndAngle, settings); break;
        case 1: preview = filter_preview(driver, settings); break;
        case 2: fir = fir_curves(driver, settings); break;
        default: iir = iir_curves(driver, settings);
        }
    });
    driver.filter_total_ir = std::move(preview.ir);
    driver.filter_mag_curve = std::move(preview.curves.magnitude);
    driver.filter_gd_curve = std::move(preview.curves.group_delay);
    driver.filter_phase_curve = std::move(preview.curves.phase);
    driver.tot_fir_curve = std::move(fir.magnitude);
    driver.fir_gd_curve = std::move(fir.group_delay);
    driver.fir_phase_curve = std::move(fir.phase);
    driver.iir_ir = std::move(iir.ir);
    driver.iir_mag_curve = std::move(iir.curves.magnitude);
    driver.iir_gd_curve = std::move(iir.curves.group_delay);
    driver.iir_phase_curve = std::move(iir.curves.phase);
    driver = with_measurement_curves(std::move(driver), std::move(displayed), settings);

    update_auto_eq_input(driver);
    driver.mark_computed();
    driver.job_key = snapshot_driver_for_job(driver, settings);
    return driver;
}

std::size_t effective_tap_count(const Driver& driver, const RecomputeSettings& settings) {
    return settings.use_indiv_taps ? driver.n_taps : settings.n_taps;
}

Samples auto_eq_input_from_driver(const Driver& driver) {
    if (!driver.has_corr_filter)
        return {};
    return pre_iir_correction_impulse(driver.cor.effective_calculation_order(),
                                      driver.cor.mag_enabled ? driver.fir_corr_ir : Samples(),
                                      driver.cor.phase_enabled ? driver.fir_phase_corr_ir : Samples());
}

} // namespace korvel::engine
