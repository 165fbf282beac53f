#include "app/splice/transition_blend.h"

#include "app/splice/splice_ranges.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/phase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvel::app {
namespace {

constexpr double offset_tolerance_ms = 0.0005;
constexpr double two_pi = 2.0 * std::numbers::pi;

} // namespace

OrderedEnds transition_band_ends(const project::SpliceProject& splice,
                                 std::optional<std::pair<double, double>> valid_range) {
    if (splice.blend_range_unlocked || !valid_range)
        return transition_ends;
    // Bounds that cross, as a locked range's can, meet at the lower one.
    const auto [low, high] = *valid_range;
    return {ValueRange{low, std::max(low, high)}, transition_ends.gap};
}

bool keep_transition_band_within(project::SpliceProject& splice, const OrderedEnds& ends) {
    double start = splice.transition_start_hz;
    double stop = ends.high_bounds.clamp(splice.transition_stop_hz);
    ends.set_low(start, stop, start);
    const bool moved = start != splice.transition_start_hz || stop != splice.transition_stop_hz;
    splice.transition_start_hz = start;
    splice.transition_stop_hz = stop;
    return moved;
}

OrderedEnds hold_transition_band(project::SpliceProject& splice, std::optional<std::pair<double, double>> valid_range) {
    const OrderedEnds ends = transition_band_ends(splice, valid_range);
    keep_transition_band_within(splice, ends);
    return ends;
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

double far_field_phase_slope(dsp::ResponseView far, double start_hz) {
    if (far.size() < 3)
        return 0.0;
    const std::size_t n = 2 * (far.size() - 1);
    std::vector<dsp::Complex> bins;
    bins.reserve(far.size());
    double peak = 0.0;
    for (const dsp::ResponsePoint& point : far) {
        bins.push_back(std::polar(point.magnitude, point.phase_rad));
        peak = std::max(peak, point.magnitude);
    }
    if (!(peak > 0.0) || !std::isfinite(peak))
        return 0.0;
    // What is left once the minimum phase of the magnitude is out is the delay, whatever the box's group delay is.
    dsp::remove_minimum_phase(bins, n, peak * 1e-6);

    std::vector<std::pair<double, double>> delays; // (excess group delay in s, weight)
    double total = 0.0;
    for (std::size_t k = 0; k + 1 < far.size(); ++k) {
        const double step_hz = far[k + 1].freq_hz - far[k].freq_hz;
        if (far[k].freq_hz < start_hz || !(step_hz > 0.0))
            continue;
        const double weight = far[k].magnitude * far[k].magnitude;
        const double turn = std::arg(bins[k + 1] * std::conj(bins[k]));
        if (!(weight > 0.0) || !std::isfinite(weight) || !std::isfinite(turn))
            continue;
        delays.emplace_back(-turn / (two_pi * step_hz), weight);
        total += weight;
    }
    if (delays.empty())
        return 0.0;
    // The median, weighted by energy: a notch or the window's edge, where the excess phase runs wild, barely counts.
    std::ranges::sort(delays);
    double below = 0.0;
    for (const auto& [delay_s, weight] : delays) {
        below += weight;
        if (below >= total / 2.0)
            return -two_pi * delay_s;
    }
    return -two_pi * delays.back().first;
}

BlendPhases blend_phases(dsp::ResponseView far, dsp::ResponseView shown, dsp::ResponseView blended, double start_hz,
                         double stop_hz) {
    const double slope = far_field_phase_slope(far, start_hz);
    BlendPhases phases{.far = dsp::unwrap_phase_minus_slope(far, slope),
                       .shown = dsp::unwrap_phase_minus_slope(shown, slope),
                       .blended = dsp::unwrap_phase_minus_slope(blended, slope)};
    turn_onto(phases.shown, phases.far, start_hz, stop_hz);
    turn_onto(phases.blended, phases.far, start_hz, stop_hz);
    return phases;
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
