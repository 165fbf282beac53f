#include "engine/driver/correction.h"

#include "base/hash.h"
#include "base/log.h"
#include "dsp/design/correction_stages.h"
#include "engine/directivity/spatial_average.h"
#include "engine/driver/recompute.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

using project::CorrectionKey;
using project::Driver;
using project::OffAxisMeasurement;
using project::RecomputeSettings;

/// The rebuilt response of the first measurement that has any samples; empty when that one is not rebuilt yet.
Samples response_to_correct(const Driver& driver) {
    const auto found = std::ranges::find_if(driver.measurements, [](const OffAxisMeasurement& measurement) {
        return !measurement.raw_spk_ir.empty() || !measurement.windowed_ir.empty() || !measurement.rebuilt_ir.empty();
    });
    if (found == driver.measurements.end())
        return {};
    if (found->rebuilt_ir.empty())
        log::warn("[update_fir_corr_ir] spk_ir_pre is empty, skipping correction update");
    return found->rebuilt_ir;
}

std::uint64_t measurement_set_fingerprint(const Driver& driver) {
    SipHasher hasher;
    hasher.write_u64(driver.measurements.size());
    for (const OffAxisMeasurement& measurement : driver.measurements) {
        hasher.write_i32(measurement.horizontal_angle).write_i32(measurement.vertical_angle);
        hasher.write_u64(measurement.rebuilt_ir.hash());
    }
    return hasher.finish();
}

bool correction_sees_iir_filters(const Driver& driver) {
    const dsp::CalculationOrder order = driver.cor.effective_calculation_order();
    return stage_runs_before(order, dsp::Stage::Iir, dsp::Stage::Magnitude) ||
           stage_runs_before(order, dsp::Stage::Iir, dsp::Stage::Phase) ||
           (driver.cor.phase_enabled && !driver.uses_auto_eq());
}

CorrectionKey correction_key(const Driver& driver, const RecomputeSettings& settings, const Samples& response) {
    const bool averaged = spatial_reference(driver.cor) != SpatialReference::OnAxis;
    CorrectionKey key{
        .cor = driver.cor,
        .n_taps = effective_tap_count(driver, settings),
        .fft_len = settings.fft_len,
        .sample_rate = settings.sample_rate,
        .legacy_fir_correction_tuning = settings.legacy_fir_correction_tuning,
        .sections_used = !driver.active_iir_sections().empty(),
        .gain = driver.gain,
        .measurement_fingerprint = averaged ? measurement_set_fingerprint(driver) : response.hash(),
    };
    if (driver.cor.phase_enabled && !driver.cor.phase_target_own)
        key.phase_target = settings.phase_target;
    if (correction_sees_iir_filters(driver)) {
        key.iir_filters = driver.uses_auto_eq() ? dsp::IIRFilters{driver.auto_eq.filters, driver.auto_eq.enabled}
                                                : driver.iir_filters;
    }
    if (driver.has_lp_filter)
        key.lp = driver.lp;
    if (driver.has_hp_filter)
        key.hp = driver.hp;
    return key;
}

bool same_design(const CorrectionKey& designed, CorrectionKey wanted) {
    constexpr double gain_tolerance_db = 1e-9;
    if (std::abs(wanted.gain - designed.gain) <= gain_tolerance_db)
        wanted.gain = designed.gain;
    return designed == wanted;
}

dsp::CorrectionStages design_corrections(const Driver& driver, const RecomputeSettings& settings,
                                         const Samples& response) {
    const double fs = settings.sample_rate;
    return dsp::design_driver_corrections(
        {
            .cor = driver.cor,
            .impulse_response = response,
            .response_provider = average_response_provider(driver, spatial_reference(driver.cor), fs, settings.fft_len),
            .sections = driver.active_iir_sections(),
            .n_taps = effective_tap_count(driver, settings),
            .fs = fs,
            .fft_len = settings.fft_len,
            .shared_phase_target = &settings.phase_target,
            .legacy_tuning = settings.legacy_fir_correction_tuning,
            .auto_eq_active = driver.uses_auto_eq(),
        },
        {
            .correction_on = driver.has_corr_filter,
            .gain_db = driver.gain,
            .low_pass_fir = driver.has_lp_filter ? driver.fir_lp_ir.span() : dsp::SignalView(),
            .high_pass_fir = driver.has_hp_filter ? driver.fir_hp_ir.span() : dsp::SignalView(),
        });
}

} // namespace

Driver update_fir_corr_ir(Driver driver, const RecomputeSettings& settings) {
    const Samples response = response_to_correct(driver);
    if (response.empty()) {
        driver.corr_display.reset();
        driver.corr_key.reset();
        return driver;
    }
    CorrectionKey key = correction_key(driver, settings, response);
    if (driver.corr_key && same_design(*driver.corr_key, key))
        return driver;

    auto stages = std::make_shared<const dsp::CorrectionStages>(design_corrections(driver, settings, response));
    driver.fir_corr_ir = stages->magnitude.taps;
    driver.fir_phase_corr_ir = stages->phase.taps;
    driver.corr_display = std::move(stages);
    driver.corr_key = std::make_shared<const CorrectionKey>(std::move(key));
    return driver;
}

} // namespace korvel::engine
