#include "engine/totals/shared_excess_phase.h"

#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/peak_timing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <algorithm>

// Each response gives one phasor per narrow band: its excess phase, averaged with the magnitude as the weight, so that
// the notches of its reflections count for little. Where the phasors of all responses point the same way, their mean
// is the shared phase.

namespace korvel::engine {
namespace {

constexpr double lowest_band_hz = 10.0;
constexpr std::size_t bands_per_octave = 24;
constexpr double band_half_width_oct = 1.0 / 12;

// A stretch counts from where the agreement reaches the first figure to where it falls below the second.
constexpr double clear_agreement = 0.7;
constexpr double least_agreement = 0.4;

constexpr std::size_t fade_bands = bands_per_octave;
constexpr std::size_t longest_bridged_gap = bands_per_octave / 3;

double magnitude_floor(double peak) {
    return max_of(1e-6 * peak, std::numeric_limits<double>::min());
}

/// The bins from `centre - reach` to `centre + reach`.
struct Band {
    std::size_t centre = 0;
    std::size_t reach = 0;
};

std::vector<Band> logarithmic_bands(double fs, std::size_t n) {
    const double step = std::exp2(1.0 / bands_per_octave);
    const double relative_reach = std::exp2(band_half_width_oct) - 1.0;
    std::vector<Band> bands;
    for (double bin = max_of(lowest_band_hz * static_cast<double>(n) / fs, 2.0);; bin *= step) {
        const Band band{round_to<std::size_t>(bin),
                        std::max<std::size_t>(round_to<std::size_t>(bin * relative_reach), 1)};
        if (saturating_add(band.centre, band.reach) > n / 2)
            return bands;
        if (bands.empty() || band.centre > bands.back().centre)
            bands.push_back(band);
    }
}

/// One response's phasors, of length 1 where its phase is steady across the band and shorter where it turns.
std::vector<dsp::Complex> excess_phasors(dsp::SignalView ir, std::span<const Band> bands, double fs, std::size_t n) {
    std::vector<dsp::Complex> bins = dsp::rfft_padded(ir, n);
    remove_minimum_phase(bins, n);
    const dsp::Signal excess = dsp::irfft(bins, n);
    dsp::delay_bins(bins, n, -dsp::refine_peak_position(excess, fs, dsp::first_peak_index(excess)));

    std::vector<dsp::Complex> sums(bins.size() + 1);
    std::vector<double> weights(bins.size() + 1);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        sums[k + 1] = sums[k] + bins[k];
        weights[k + 1] = weights[k] + dsp::bin_magnitude(bins[k]);
    }
    std::vector<dsp::Complex> phasors;
    for (const auto [centre, reach] : bands) {
        const double weight = weights[centre + reach + 1] - weights[centre - reach];
        phasors.push_back(weight > 0.0 ? (sums[centre + reach + 1] - sums[centre - reach]) / weight : 0.0);
    }
    return phasors;
}

/// What the responses make of one band.
struct Consensus {
    double phase_rad = 0.0;
    double agreement = 0.0; ///< The mean scalar product over all pairs: 1 when all are alike, about 0 by chance.
};

Consensus consensus_at(std::span<const std::vector<dsp::Complex>> responses, std::size_t band) {
    dsp::Complex sum;
    double own_products = 0.0;
    for (const std::vector<dsp::Complex>& phasors : responses) {
        sum += phasors[band];
        own_products += std::norm(phasors[band]);
    }
    const auto pairs = static_cast<double>(responses.size() * (responses.size() - 1));
    return {std::arg(sum), (std::norm(sum) - own_products) / pairs};
}

/// The bands in which the responses agree, in ascending order.
std::vector<std::size_t> agreed_bands(std::span<const Consensus> consensus) {
    std::vector<std::size_t> agreed;
    for (std::size_t begin = 0, end = 0; begin < consensus.size(); begin = ++end) {
        bool clear = false;
        for (; end < consensus.size() && consensus[end].agreement >= least_agreement; ++end)
            clear |= consensus[end].agreement >= clear_agreement;
        for (std::size_t band = begin; clear && band < end; ++band)
            agreed.push_back(band);
    }
    return agreed;
}

/// From 1 at a distance of 0 to 0 at `width` and beyond, along a raised cosine.
double fade(std::size_t distance, std::size_t width) {
    const double progress = std::min(static_cast<double>(distance) / static_cast<double>(width), 1.0);
    return 0.5 + 0.5 * std::cos(dsp::pi * progress);
}

/// Fills the bands between two agreed ones: by the shortest way across a narrow gap, else by way of no phase at all.
void fill_gap(std::span<double> phase_rad, std::size_t left, std::size_t right) {
    const std::size_t width = std::min(right - left, fade_bands);
    const double step_rad = std::remainder(phase_rad[right] - phase_rad[left], dsp::two_pi);
    for (std::size_t band = left + 1; band < right; ++band)
        phase_rad[band] = right - left <= longest_bridged_gap ? phase_rad[left] + step_rad * fade(right - band, width)
                                                              : phase_rad[left] * fade(band - left, width) +
                                                                    phase_rad[right] * fade(right - band, width);
}

/// The unwrapped phase of every band.
std::vector<double> faded_phase(std::span<const Consensus> consensus) {
    std::vector<double> phase_rad(consensus.size());
    const std::vector<std::size_t> agreed = agreed_bands(consensus);
    if (agreed.empty())
        return phase_rad;
    for (const std::size_t band : agreed)
        phase_rad[band] = consensus[band].phase_rad;
    for (std::size_t band = 0; band < agreed.front(); ++band)
        phase_rad[band] = phase_rad[agreed.front()] * fade(agreed.front() - band, fade_bands);
    for (std::size_t i = 1; i < agreed.size(); ++i)
        fill_gap(phase_rad, agreed[i - 1], agreed[i]);
    for (std::size_t band = agreed.back() + 1; band < phase_rad.size(); ++band)
        phase_rad[band] = phase_rad[agreed.back()] * fade(band - agreed.back(), fade_bands);
    return dsp::unwrap_phase(phase_rad);
}

/// The nearest phase that a real signal can have at 0 Hz or at fs / 2.
double nearest_half_turn(double phase_rad) {
    return dsp::pi * std::round(phase_rad / dsp::pi);
}

} // namespace

dsp::Signal floored_minimum_phase(std::span<const double> magnitudes, std::size_t n) {
    return dsp::minimum_phase_from_magnitudes(magnitudes, n, magnitude_floor(dsp::peak_level(magnitudes)));
}

void remove_minimum_phase(std::span<dsp::Complex> bins, std::size_t n) {
    double peak_power = 0.0;
    for (const dsp::Complex bin : bins)
        peak_power = std::max(peak_power, bin.real() * bin.real() + bin.imag() * bin.imag());
    dsp::remove_minimum_phase(bins, n, magnitude_floor(std::sqrt(peak_power)));
}

std::vector<double> shared_excess_phase(std::span<const dsp::SignalView> irs, double fs, std::size_t n) {
    const std::vector<Band> bands = logarithmic_bands(fs, n);
    if (bands.empty())
        return std::vector<double>(n / 2 + 1);
    const auto phasors = parallel_map(irs.size(), [&](std::size_t i) { return excess_phasors(irs[i], bands, fs, n); });
    std::vector<Consensus> consensus;
    for (std::size_t band = 0; band < bands.size(); ++band)
        consensus.push_back(consensus_at(phasors, band));
    const std::vector<double> phase_rad = faded_phase(consensus);

    dsp::Curve nodes{{0.0, nearest_half_turn(phase_rad.front())}};
    for (std::size_t band = 0; band < bands.size(); ++band)
        nodes.push_back({static_cast<double>(bands[band].centre) * fs / static_cast<double>(n), phase_rad[band]});
    nodes.push_back({fs / 2, nearest_half_turn(phase_rad.back())});
    return dsp::interpolate_linear_at_bins(nodes, 0, n / 2, fs, n);
}

} // namespace korvel::engine
