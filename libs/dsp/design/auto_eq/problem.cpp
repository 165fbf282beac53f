#include "dsp/design/auto_eq/problem.h"

#include "dsp/signal/curve.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace korvel::dsp::auto_eq {

namespace {

constexpr double taper_octaves = 0.25;
constexpr double taper_ratio = 1.189207115002721;

/// How much the error outside the band counts next to the error inside it.
constexpr double outer_weight = 0.2;

/// The share of the boost cap at which its knee starts.
constexpr double knee_start = 0.8;

/// 1 within the band, falling to 0 over a quarter octave on each side.
double band_weight(double freq_hz, const AutoEqParams& params) {
    const double low = params.freq_min / taper_ratio;
    const double high = params.freq_max * taper_ratio;
    if (freq_hz <= low) {
        return 0.0;
    }
    if (freq_hz < params.freq_min) {
        return std::clamp(std::log2(freq_hz / low) / taper_octaves, 0.0, 1.0);
    }
    if (freq_hz <= params.freq_max) {
        return 1.0;
    }
    return freq_hz < high ? std::clamp(std::log2(high / freq_hz) / taper_octaves, 0.0, 1.0) : 0.0;
}

double softly_capped(double correction_db, double cap_db) {
    if (correction_db <= 0.0) {
        return correction_db;
    }
    if (correction_db >= cap_db) {
        return std::max(cap_db, 0.0);
    }
    const double knee = knee_start * cap_db;
    if (correction_db < knee) {
        return correction_db;
    }
    const double t = (correction_db - knee) / (cap_db - knee);
    return knee + (cap_db - knee) * t * t * (3.0 - 2.0 * t);
}

double requested_correction_db(const CurvePoint& target, double response_db, const AutoEqParams& params) {
    const double weight = band_weight(target.freq_hz, params);
    if (weight == 0.0) {
        return 0.0;
    }
    const double correction_db = weight * (target.value + params.gain_offset - response_db);
    return std::clamp(softly_capped(correction_db, params.eq_boost_cap), std::fmin(params.gain_min, 0.0),
                      std::fmax(params.gain_max, 0.0));
}

/// Weights that make the loss the mean error in the band and its tapers, plus a share of the mean error outside.
std::vector<double> loss_weights(const Problem& problem, const AutoEqParams& params) {
    const std::size_t main_lo = problem.nearest_grid_index(params.freq_min / taper_ratio);
    const std::size_t main_hi = problem.nearest_grid_index(params.freq_max * taper_ratio);
    const std::size_t outer_hi = problem.nearest_grid_index(params.loss_max_f);
    std::vector<std::size_t> outer;
    for (std::size_t i = problem.nearest_grid_index(params.loss_min_f); i <= outer_hi; ++i) {
        if (i < main_lo || i > main_hi) {
            outer.push_back(i);
        }
    }
    std::vector<double> weights(problem.size(), 0.0);
    for (std::size_t i = main_lo; i <= main_hi; ++i) {
        weights[i] = 1.0 / static_cast<double>(main_hi - main_lo + 1);
    }
    for (const std::size_t i : outer) {
        weights[i] = outer_weight / static_cast<double>(outer.size());
    }
    return weights;
}

} // namespace

std::vector<std::size_t> thin_to_log_grid(std::span<const double> freqs_hz) {
    const auto usable = [](double freq_hz) { return freq_hz > 0.0 && std::isfinite(freq_hz); };
    std::vector<std::size_t> kept;
    double kept_octave = 0.0;
    for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
        const double octave = std::log2(freqs_hz[i]);
        const bool at_end = i == 0 || i + 1 == freqs_hz.size();
        if (at_end || (usable(freqs_hz[i]) &&
                       (!usable(freqs_hz[kept.back()]) || octave - kept_octave >= 1.0 / grid_points_per_octave))) {
            kept.push_back(i);
            kept_octave = octave;
        }
    }
    return kept;
}

Problem::Problem(CurveView target, CurveView response, const AutoEqParams& params, double fs)
    : sample_rate(std::fmax(fs, 1.0)) {
    for (const std::size_t i : thin_to_log_grid(curve_frequencies(target))) {
        const double sine = std::sin(std::numbers::pi * target[i].freq_hz / sample_rate);
        grid_freqs.push_back(target[i].freq_hz);
        grid_phi.push_back(4.0 * sine * sine);
        desired.push_back(requested_correction_db(target[i], response[i].value, params));
    }
    grid_sorted = std::ranges::adjacent_find(grid_freqs, std::not_fn(std::less{})) == grid_freqs.end();
    weights = loss_weights(*this, params);
}

std::size_t Problem::nearest_grid_index(double freq_hz) const {
    auto first = grid_freqs.begin();
    auto last = grid_freqs.end();
    if (grid_sorted) {
        const auto above = std::ranges::lower_bound(grid_freqs, freq_hz);
        first = above == first ? above : above - 1;
        last = above == last ? above : above + 1;
    }
    const auto nearest = std::ranges::min_element(first, last, {}, [=](double f) { return std::abs(f - freq_hz); });
    return static_cast<std::size_t>(nearest - grid_freqs.begin());
}

} // namespace korvel::dsp::auto_eq
