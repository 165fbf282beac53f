#include "dsp/design/auto_eq_job.h"

#include "base/numeric.h"
#include "dsp/design/auto_eq/problem.h"
#include "dsp/design/correction_settings.h"
#include "dsp/design/iir_set.h"
#include "dsp/design/level_band.h"
#include "dsp/design/target_curve.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace korvel::dsp {

namespace {

/// The coarsest resolution, a third of an octave; the Auto EQ has no ERB choice.
constexpr std::size_t last_resolution_idx = 4;

/// A target pass is taken when it brings the error below this share of what it was.
constexpr double required_pass_improvement = 0.9;

Curve smoothed_db(CurveView magnitudes, double octaves) {
    Curve levels(magnitudes.begin(), magnitudes.end());
    for (CurvePoint& point : levels) {
        point.value = amplitude_to_db(point.value, 1e-12);
    }
    return smooth_fractional_octave(std::move(levels), octaves);
}

bool in_band(double freq_hz, const AutoEqParams& params) {
    return freq_hz >= params.freq_min && freq_hz <= params.freq_max;
}

/// What the user tunes, with the optimiser's own settings at their fixed values.
AutoEqParams optimiser_params(const AutoEqParams& stored) {
    return {
        .max_filters = stored.max_filters,
        .gain_min = stored.gain_min,
        .gain_max = stored.gain_max,
        .q_min = stored.q_min,
        .q_max = stored.q_max,
        .freq_min = stored.freq_min,
        .freq_max = stored.freq_max,
        .target_loss = 0.5,
        .min_std = stored.min_std,
        .enable_low_shelf = stored.enable_low_shelf,
        .enable_high_shelf = stored.enable_high_shelf,
        .enable_asym_low_shelf = stored.enable_asym_low_shelf,
        .enable_asym_high_shelf = stored.enable_asym_high_shelf,
        .eq_boost_cap = stored.eq_boost_cap,
        .gain_offset = stored.gain_offset,
    };
}

/// Takes each pass that fits the budget and brings the response closer to the target. One that only doubles the
/// driver's own roll-off stays out.
void take_helpful_passes(AutoEqJobData& job, std::span<const IIRFilter> passes, std::span<const double> freqs_hz) {
    if (passes.empty()) {
        return;
    }
    std::vector<std::size_t> tested = auto_eq::thin_to_log_grid(freqs_hz);
    std::erase_if(tested, [&](std::size_t i) { return !in_band(freqs_hz[i], job.params); });
    if (tested.empty()) {
        return;
    }
    const auto rms_error = [&](const Curve& response) {
        double sum = 0.0;
        for (const std::size_t i : tested) {
            const double error = job.target[i].value + job.params.gain_offset - response[i].value;
            sum += error * error;
        }
        return std::sqrt(sum / static_cast<double>(tested.size()));
    };

    for (IIRFilter pass : passes) {
        const std::size_t sections = iir_filter_section_count(pass);
        if (sections > job.params.max_filters) {
            continue;
        }
        const std::vector<double> pass_db = iir_set_magnitude_db({&pass, 1}, freqs_hz, job.sample_rate);
        Curve through = job.response;
        for (std::size_t i = 0; i < through.size(); ++i) {
            through[i].value += pass_db[i];
        }
        if (rms_error(through) < required_pass_improvement * rms_error(job.response)) {
            pass.locked = pass.include_in_optimization = pass.modal = false;
            job.target_passes.push_back(pass);
            job.response = std::move(through);
            job.params.max_filters -= sections;
        }
    }
}

} // namespace

std::optional<AutoEqJobData> run_auto_eq_job(CurveView response, std::optional<CurveView> level_reference,
                                             const AutoEqParams& params, double fs, const StopToken& stop) {
    if (stop.is_raised()) {
        return std::nullopt;
    }
    const double octaves = correction_smoothing_octaves(std::min(params.resolution_idx, last_resolution_idx));
    AutoEqJobData job{
        .params = optimiser_params(params),
        .response = smoothed_db(response, octaves),
        .sample_rate = fs,
    };
    const double level_db = level_reference
                                ? auto_eq_reference_level(smoothed_db(*level_reference, octaves), params, fs)
                                : auto_eq_reference_level(job.response, params, fs);
    if (stop.is_raised()) {
        return std::nullopt;
    }

    const std::vector<double> freqs_hz = curve_frequencies(job.response);
    job.target = target_curve_points(params.target_curve_config, freqs_hz, fs);
    for (CurvePoint& point : job.target) {
        point.value += level_db;
    }
    take_helpful_passes(job, collect_target_passes(params.target_curve_config.filters), freqs_hz);
    return job;
}

double auto_eq_reference_level(CurveView response_db, const AutoEqParams& params, double fs) {
    const std::vector<double> freqs_hz = curve_frequencies(response_db);
    const std::vector<double> passes_db =
        iir_set_magnitude_db(collect_target_passes(params.target_curve_config.filters), freqs_hz, fs);
    const std::vector<std::size_t> counted =
        restrict_to_passband(band_indices(freqs_hz, params.freq_min, params.freq_max), passes_db);
    return mean_at(curve_values(response_db), counted);
}

AutoEqParams auto_eq_params_for_free_slots(AutoEqParams params, std::span<const IIRFilter> filters) {
    const auto locked = static_cast<std::size_t>(std::ranges::count(filters, true, &IIRFilter::locked));
    params.max_filters = saturating_sub(params.max_filters, locked);
    return params;
}

std::vector<IIRFilter> locked_optimised_filters(std::span<const IIRFilter> filters) {
    std::vector<IIRFilter> kept;
    std::ranges::copy_if(filters, std::back_inserter(kept),
                         [](const IIRFilter& filter) { return filter.locked && filter.include_in_optimization; });
    return kept;
}

} // namespace korvel::dsp
