#include "app/splice/transition_blend.h"

#include "dsp/signal/phase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::app {
namespace {

constexpr double lowest_hz = 5.0;
constexpr double highest_hz = 1000.0;
constexpr double least_stop_ratio = 1.2;
constexpr double offset_tolerance_ms = 0.0005;
constexpr double two_pi = 2.0 * std::numbers::pi;

/// `std::clamp` with bounds that may cross, as a locked range can: the lower bound wins.
double within(double value, double low, double high) {
    return std::max(low, std::min(value, high));
}

} // namespace

std::pair<double, double> transition_band_bounds(const project::SpliceProject& splice,
                                                 std::optional<std::pair<double, double>> valid_range) {
    if (splice.blend_range_unlocked || !valid_range)
        return {lowest_hz, highest_hz};
    return *valid_range;
}

bool keep_transition_band_within(project::SpliceProject& splice, std::pair<double, double> bounds) {
    const auto [low, high] = bounds;
    double start = within(splice.transition_start_hz, low, high);
    double stop = within(splice.transition_stop_hz, low, high);
    if (start >= stop)
        stop = std::min(least_stop_ratio * start, high);
    const bool moved = start != splice.transition_start_hz || stop != splice.transition_stop_hz;
    splice.transition_start_hz = start;
    splice.transition_stop_hz = stop;
    return moved;
}

std::pair<double, double> hold_transition_band(project::SpliceProject& splice,
                                               std::optional<std::pair<double, double>> valid_range) {
    const std::pair<double, double> bounds = transition_band_bounds(splice, valid_range);
    keep_transition_band_within(splice, bounds);
    return bounds;
}

bool follow_matched_offset(project::SpliceProject& splice, std::optional<double> matched_ms) {
    if (!matched_ms || splice.offset_chosen_by_hand ||
        !(std::abs(*matched_ms - splice.nearfield_time_offset_ms) > offset_tolerance_ms))
        return false;
    splice.nearfield_time_offset_ms = *matched_ms;
    return true;
}

dsp::ResponseCurve adjusted_prediction(dsp::ResponseView prediction, const project::SpliceProject& splice) {
    const double gain = std::pow(10.0, splice.predicted_level_gain_db / 20.0);
    const double offset_s = splice.nearfield_time_offset_ms / 1000.0;
    dsp::ResponseCurve adjusted(prediction.begin(), prediction.end());
    for (dsp::ResponsePoint& point : adjusted) {
        point.magnitude *= gain;
        point.phase_rad -= two_pi * point.freq_hz * offset_s;
    }
    return adjusted;
}

double far_field_phase_slope(dsp::ResponseView far, double start_hz, double stop_hz) {
    const double low = std::max(start_hz / 2.0, 1.0);
    const double high = std::max(2.0 * stop_hz, low + 1.0);
    double n = 0.0;
    double sum_f = 0.0;
    double sum_phi = 0.0;
    double sum_f_phi = 0.0;
    double sum_f2 = 0.0;
    // The fit follows the phase through its turns: on the wrapped phase it finds the slope of a saw.
    for (const dsp::CurvePoint& point : dsp::unwrap_phase_minus_slope(far, 0.0)) {
        if (point.freq_hz < low || point.freq_hz > high)
            continue;
        n += 1.0;
        sum_f += point.freq_hz;
        sum_phi += point.value;
        sum_f_phi += point.freq_hz * point.value;
        sum_f2 += point.freq_hz * point.freq_hz;
    }
    const double denominator = n * sum_f2 - sum_f * sum_f;
    if (n < 2.0 || std::abs(denominator) < 1e-12)
        return 0.0;
    return (n * sum_f_phi - sum_f * sum_phi) / denominator;
}

void turn_onto(dsp::Curve& phase, const dsp::Curve& far, double start_hz, double stop_hz) {
    double sum = 0.0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < std::min(phase.size(), far.size()); ++i) {
        if (phase[i].freq_hz >= start_hz && phase[i].freq_hz <= stop_hz) {
            sum += phase[i].value - far[i].value;
            ++pairs;
        }
    }
    if (pairs == 0)
        return;
    const double turns = std::round(sum / static_cast<double>(pairs) / two_pi);
    for (dsp::CurvePoint& point : phase)
        point.value -= two_pi * turns;
}

} // namespace korvel::app
