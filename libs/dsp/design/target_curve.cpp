#include "dsp/design/target_curve.h"

#include "base/numeric.h"
#include "dsp/design/iir_set.h"
#include "dsp/design/pass_filter.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/units.h"

#include <iterator>

namespace korvel::dsp {

namespace {

/// The points are first sampled on this many logarithmic steps, from which any grid is read cheaply.
constexpr std::size_t dense_curve_points = 5000;

constexpr double default_new_point_hz = 1000.0;

bool points_are_zero(const TargetCurveConfig& config) {
    return std::ranges::all_of(config.points, [](const CurvePoint& point) { return point.value == 0.0; });
}

bool shapes_phase(const IIRFilter& filter) {
    return filter.enabled && (is_pass(filter.filter_type) || is_allpass(filter.filter_type));
}

std::vector<IIRFilter> filters_where(std::span<const IIRFilter> filters, bool (*wanted)(const IIRFilter&)) {
    std::vector<IIRFilter> kept;
    std::ranges::copy_if(filters, std::back_inserter(kept), wanted);
    return kept;
}

/// The geometric middle of the widest gap between the points, the last of equal ones.
double widest_gap_middle_hz(CurveView points) {
    std::vector<double> freqs_hz = curve_frequencies(points);
    std::erase_if(freqs_hz, [](double freq_hz) { return !(freq_hz > 0.0); });
    total_sort(freqs_hz);
    double middle_hz = default_new_point_hz;
    double widest = 1.0;
    for (std::size_t i = 1; i < freqs_hz.size(); ++i) {
        if (const double ratio = freqs_hz[i] / freqs_hz[i - 1]; ratio > 1.0 && ratio >= widest) {
            widest = ratio;
            middle_hz = std::round(std::sqrt(freqs_hz[i - 1] * freqs_hz[i]));
        }
    }
    return middle_hz;
}

/// The analog high-pass of a pass's type and order; of a Linkwitz-Riley, one of its two halves.
ZeroPoleGain analog_high_pass(const IIRFilter& filter, double corner_rad_s) {
    const bool halved = filter.filter_type == FilterType::LinkwitzRiley;
    const int order = std::max(designable_order(halved ? filter.order / 2 : filter.order), 1);
    return lowpass_to_highpass_zpk(filter.filter_type == FilterType::Bessel ? bessel_prototype_zpk(order)
                                                                            : butterworth_prototype_zpk(order),
                                   corner_rad_s);
}

/// The phase of an analog filter, continuous because it is summed root by root.
double zpk_analog_phase(const ZeroPoleGain& filter, double omega) {
    double phase = filter.gain < 0.0 ? pi : 0.0;
    for (const double zero : filter.zeros) {
        phase += std::atan2(omega, -zero);
    }
    for (const Complex pole : filter.poles) {
        phase -= std::atan2(omega - pole.imag(), -pole.real());
    }
    return phase;
}

} // namespace

void set_flat_target_points(TargetCurveConfig& config) {
    config.points = TargetCurveConfig{}.points;
}

void set_harman_target_points(TargetCurveConfig& config) {
    config.points = {{20.0, 6.0}, {50.0, 5.0}, {200.0, 0.0}, {1000.0, -0.5}, {20000.0, -5.0}};
}

std::size_t insert_target_point(TargetCurveConfig& config, double freq_hz, double value) {
    const auto place = std::ranges::upper_bound(config.points, freq_hz, {}, &CurvePoint::freq_hz);
    const auto index = static_cast<std::size_t>(place - config.points.begin());
    config.points.insert(place, {freq_hz, value});
    return index;
}

std::size_t move_target_point(TargetCurveConfig& config, std::size_t index, double freq_hz, double value) {
    if (index >= config.points.size()) {
        return index;
    }
    config.points.erase(config.points.begin() + static_cast<std::ptrdiff_t>(index));
    return insert_target_point(config, freq_hz, value);
}

void sort_target_points(TargetCurveConfig& config) {
    total_sort(config.points, &CurvePoint::freq_hz);
}

bool target_points_sorted(const TargetCurveConfig& config) {
    return std::ranges::adjacent_find(config.points, std::not_fn(std::less_equal{}), &CurvePoint::freq_hz) ==
           config.points.end();
}

CurvePoint new_target_point(const TargetCurveConfig& config) {
    const double freq_hz = widest_gap_middle_hz(config.points);
    return {freq_hz, std::round(10.0 * target_points_value_at(config, freq_hz)) / 10.0};
}

double target_points_value_at(const TargetCurveConfig& config, double freq_hz) {
    return config.points.size() < 2 ? 0.0 : interpolate_curve_log_frequency(config.points, {&freq_hz, 1}).front();
}

std::vector<double> target_points_db_at(const TargetCurveConfig& config, std::span<const double> freqs_hz) {
    if (freqs_hz.empty() || config.points.size() < 2 || points_are_zero(config)) {
        return std::vector(freqs_hz.size(), 0.0);
    }
    const std::vector<double> dense_hz =
        log_spaced_frequencies(dense_curve_points, max_of(freqs_hz[first_argmin(freqs_hz).value_or(0)], 1.0),
                               max_of(freqs_hz[first_argmax(freqs_hz).value_or(0)], 0.0));
    return interpolate_curve_on_grid(make_curve(dense_hz, interpolate_curve_log_frequency(config.points, dense_hz)),
                                     freqs_hz);
}

std::vector<double> target_curve_db_at(const TargetCurveConfig& config, std::span<const double> freqs_hz, double fs) {
    std::vector<double> levels_db = target_points_db_at(config, freqs_hz);
    std::ranges::transform(levels_db,
                           iir_set_magnitude_db(collect_target_shaping_filters(config.filters), freqs_hz, fs),
                           levels_db.begin(), std::plus{});
    return levels_db;
}

Curve target_curve_points(const TargetCurveConfig& config, std::span<const double> freqs_hz, double fs) {
    return make_curve(freqs_hz, target_curve_db_at(config, freqs_hz, fs));
}

std::vector<double> target_phase_deg_at(const TargetCurveConfig& config, std::span<const double> freqs_hz) {
    std::vector<double> phases_deg = target_points_db_at(config, freqs_hz);
    for (const IIRFilter& filter : filters_where(config.filters, shapes_phase)) {
        const std::vector<double> phases_rad = target_filter_phase(filter, freqs_hz);
        for (std::size_t i = 0; i < phases_deg.size(); ++i) {
            phases_deg[i] += phases_rad[i] * degrees_per_radian;
        }
    }
    return phases_deg;
}

std::vector<double> target_filter_phase(const IIRFilter& filter, std::span<const double> freqs_hz) {
    const auto over_frequencies = [&](auto phase_at) {
        std::vector<double> phases;
        phases.reserve(freqs_hz.size());
        for (const double freq_hz : freqs_hz) {
            phases.push_back(phase_at(std::isfinite(freq_hz) ? two_pi * std::max(freq_hz, 0.0) : 0.0));
        }
        return phases;
    };
    const double corner = two_pi * max_of(filter.freq, 1e-6);
    if (is_pass(filter.filter_type)) {
        const ZeroPoleGain high_pass = analog_high_pass(filter, corner);
        const double halves = filter.filter_type == FilterType::LinkwitzRiley ? 2.0 : 1.0;
        return over_frequencies(
            [&](double omega) { return halves * zpk_analog_phase(high_pass, std::max(omega, 1e-9)); });
    }
    if (filter.filter_type == FilterType::Allpass2) {
        return over_frequencies([&](double omega) {
            return two_pi - 2.0 * std::atan2(corner * omega / max_of(filter.q, 1e-6), corner * corner - omega * omega);
        });
    }
    if (filter.filter_type == FilterType::Allpass1) {
        return over_frequencies([&](double omega) { return pi - 2.0 * std::atan(omega / corner); });
    }
    return std::vector(freqs_hz.size(), 0.0);
}

bool target_is_neutral(const TargetCurveConfig& config) {
    return points_are_zero(config) && !target_has_phase_filter(config);
}

bool target_has_magnitude_filter(const TargetCurveConfig& config) {
    return std::ranges::any_of(config.filters, iir_filter_shapes_magnitude);
}

bool target_has_phase_filter(const TargetCurveConfig& config) {
    return std::ranges::any_of(config.filters, shapes_phase);
}

std::vector<IIRFilter> collect_target_passes(std::span<const IIRFilter> filters) {
    return filters_where(filters, [](const IIRFilter& filter) {
        return filter.enabled && is_pass(filter.filter_type) && filter.pass_type <= PassType::HighPass;
    });
}

std::vector<IIRFilter> collect_target_shaping_filters(std::span<const IIRFilter> filters) {
    return filters_where(filters, iir_filter_shapes_magnitude);
}

} // namespace korvel::dsp
