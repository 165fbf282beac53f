#include "dsp/signal/causality.h"

#include "base/contract.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/levels.h"

#include <limits>
#include <numbers>

namespace korvel::dsp {
namespace {

template <class Map>
void map_bins(std::span<Complex> bins, Map map) {
    parallel_for_ranges(bins.size(), 8192, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            bins[k] = map(bins[k]);
    });
}

/// The least magnitude that a designed filter's log spectrum counts, relative to its peak: below the rounding of any
/// design in double precision. The minimum phase in a pass band is set by the whole stop band (Bode's gain-phase
/// relation), so a floor that cuts a steep stop band short turns the pass band's phase: at 180 dB under the peak, an
/// eighth-order high-pass is some 20 degrees off at its corner and a Linkwitz-Riley pair no longer sums flat.
constexpr double designed_filter_floor = 1e-20;

/// The floor of these bins' log magnitude: designed_filter_floor under their peak.
double floor_under_peak(std::span<const Complex> bins) {
    double peak = 0.0;
    for (const Complex bin : bins)
        peak = max_of(peak, bin_magnitude(bin));
    return max_of(designed_filter_floor * peak, std::numeric_limits<double>::min());
}

/// For each bin, the logarithm of its magnitude and, as the imaginary part, the fraction `causality` of its minimum
/// phase.
std::vector<Complex> causal_log_spectrum(std::vector<Complex> bins, std::size_t n, double causality, double floor) {
    map_bins(bins, [floor](Complex bin) { return std::log(max_of(bin_magnitude(bin), floor)); });
    Signal cepstrum = irfft(std::move(bins), n);
    // The term at n / 2 is its own mirror, so it has nothing to trade with.
    for (std::size_t k = 1; 2 * k < n; ++k) {
        cepstrum[n - k] = (1.0 - causality) * cepstrum[k];
        cepstrum[k] *= 1.0 + causality;
    }
    return rfft_padded(cepstrum, n);
}

/// Turns each bin of a log spectrum into the bin it is the logarithm of.
void exponentiate(std::vector<Complex>& bins) {
    map_bins(bins, [](Complex bin) { return std::exp(bin.real()) * std::polar(1.0, bin.imag()); });
}

/// The `n` samples with the magnitudes of these bins and the fraction `causality` of their minimum phase.
Signal with_causal_phase(std::vector<Complex> bins, std::size_t n, double causality, double floor) {
    bins = causal_log_spectrum(std::move(bins), n, causality, floor);
    exponentiate(bins);
    return irfft(std::move(bins), n);
}

/// Closes each side of the middle tap with its own Kaiser flank; a minimum-phase filter keeps its start.
void taper_sides(Signal& taps, double causality) {
    const std::size_t n = taps.size();
    const Signal tail_window = kaiser_window(n, causality);
    for (std::size_t k = n / 2 + 1; k < n; ++k)
        taps[k] *= tail_window[k];
    if (causality >= 1.0)
        return;
    const Signal head_window = kaiser_window(n, 1.0 - causality);
    for (std::size_t k = 0; k < n / 2; ++k)
        taps[k] *= head_window[k];
}

/// `n` taps of one period of `circular`, with time zero placed for `causality`, tapered and scaled to the energy
/// `energy_in`.
Signal place_blend(const Signal& circular, std::size_t n, double causality, double energy_in) {
    const std::size_t period = circular.size();
    const std::size_t time_zero = round_to<std::size_t>((1.0 - causality) * static_cast<double>(n) / 2.0) % period + 1;
    Signal taps(n);
    for (std::size_t k = 0; k < n; ++k)
        taps[k] = circular[k >= time_zero ? k - time_zero : k + period - time_zero];
    taper_sides(taps, causality);

    if (const double kept = energy(taps); kept != 0.0)
        scale(taps, std::sqrt(energy_in / kept));
    return taps;
}

/// The log spectrum of the factor (1 - 1/z)^at_dc (1 + 1/z)^at_nyquist at bin k of `period` with the fraction
/// `causality` of its phase, which is its minimum phase: (pi - w) / 2 for each zero at 0 Hz, -w / 2 at half the rate.
Complex unit_circle_zeros_log(UnitCircleZeros zeros, std::size_t k, std::size_t period, double causality) {
    const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(period);
    // The sizes of the factors, 2 |sin(w / 2)| and 2 |cos(w / 2)|: at half the rate w may round past π, where the
    // cosine comes out a hair below zero.
    Complex log_factor = 0.0;
    if (zeros.at_dc != 0)
        log_factor += static_cast<double>(zeros.at_dc) *
                      Complex(std::log(2.0 * std::abs(std::sin(w / 2.0))), causality * (std::numbers::pi - w) / 2.0);
    if (zeros.at_nyquist != 0)
        log_factor += static_cast<double>(zeros.at_nyquist) *
                      Complex(std::log(2.0 * std::abs(std::cos(w / 2.0))), causality * -w / 2.0);
    return log_factor;
}

} // namespace

Signal blend_causality(SignalView ir, double causality) {
    const std::size_t n = ir.size();
    const double energy_in = energy(ir);
    if (energy_in == 0.0)
        return Signal(n);
    const std::size_t period = 4 * n;
    std::vector<Complex> bins = rfft_padded(ir, period);
    const double floor = floor_under_peak(bins);
    return place_blend(with_causal_phase(std::move(bins), period, causality, floor), n, causality, energy_in);
}

Signal blend_causality_of_magnitudes(std::span<const double> magnitudes, std::size_t n, double causality,
                                     UnitCircleZeros zeros) {
    require(magnitudes.size() >= 2, "the magnitudes of one period of at least two bins");
    const std::size_t period = 2 * (magnitudes.size() - 1);
    require(period >= n, "a period no shorter than the filter");
    std::vector<Complex> bins(magnitudes.begin(), magnitudes.end());
    const double floor = floor_under_peak(bins);
    bins = causal_log_spectrum(std::move(bins), period, causality, floor);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] += unit_circle_zeros_log(zeros, k, period, causality);
    exponentiate(bins);
    double energy_in = 0.0; // By Parseval, of the period's impulse response.
    for (std::size_t k = 0; k < bins.size(); ++k)
        energy_in += (k == 0 || k == period / 2 ? 1.0 : 2.0) * std::norm(bins[k]);
    energy_in /= static_cast<double>(period);
    if (energy_in == 0.0 || n == 0)
        return Signal(n);
    return place_blend(irfft(std::move(bins), period), n, causality, energy_in);
}

Signal minimum_phase_ir(SignalView ir) {
    const std::size_t period = 2 * next_power_of_two(ir.size());
    // A fixed floor 400 dB down, so that silence gives a unit impulse 400 dB down rather than one of no level.
    Signal taps = with_causal_phase(rfft_padded(ir, period), period, 1.0, 1e-20);
    taps.resize(ir.size());
    return taps;
}

Signal minimum_phase_from_magnitudes(std::span<const double> magnitudes, std::size_t n, double floor) {
    require(magnitudes.size() == n / 2 + 1, "one magnitude for each bin");
    return with_causal_phase({magnitudes.begin(), magnitudes.end()}, n, 1.0, floor);
}

void remove_minimum_phase(std::span<Complex> bins, std::size_t n, double floor) {
    require(bins.size() == n / 2 + 1, "the bins of this transform");
    const std::vector<Complex> minimum = causal_log_spectrum({bins.begin(), bins.end()}, n, 1.0, floor);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = multiply(bins[k], std::polar(1.0, -minimum[k].imag()));
}

} // namespace korvel::dsp
