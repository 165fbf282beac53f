#include "dsp/signal/fir.h"

#include "base/numeric.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/kaiser.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

Status check_firwin2(std::size_t n_taps, std::span<const double> freq_hz, std::span<const double> gain,
                     const Firwin2Options& options) {
    if (gain.empty())
        return fail("gain must not be empty");
    if (freq_hz.size() != gain.size())
        return fail("freq and gain must have the same length");
    if (!all_finite(freq_hz))
        return fail("freq must be finite");
    if (!std::ranges::is_sorted(freq_hz))
        return fail("freq must be non-decreasing");
    if (n_taps == 0)
        return fail("n_taps must be positive");
    if (options.nfreqs && n_taps >= *options.nfreqs)
        return fail("n_taps must be less than nfreqs");

    const bool odd = n_taps % 2 == 1;
    if (odd && options.antisymmetric && (gain.front() != 0.0 || gain.back() != 0.0))
        return fail("A Type III filter must have zero gain at zero and Nyquist frequencies.");
    if (!odd && options.antisymmetric && gain.front() != 0.0)
        return fail("A Type IV filter must have zero gain at zero frequency.");
    if (!odd && !options.antisymmetric && gain.back() != 0.0)
        return fail("A Type II filter must have zero gain at the Nyquist frequency.");
    return {};
}

/// The gain at `n` points around the circle; at a step, the first of its two gains.
std::vector<Complex> sample_gain(std::span<const double> freq_hz, std::span<const double> gain, std::size_t n,
                                 double fs) {
    std::vector<Complex> grid(n);
    std::size_t above = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double f = static_cast<double>(k) * fs / static_cast<double>(n);
        while (above < freq_hz.size() && freq_hz[above] < f)
            ++above;
        if (above == freq_hz.size()) {
            grid[k] = gain.back();
        } else if (above == 0 || freq_hz[above] == f) {
            grid[k] = gain[above];
        } else {
            const double slope = (gain[above] - gain[above - 1]) / (freq_hz[above] - freq_hz[above - 1]);
            grid[k] = (f - freq_hz[above - 1]) * slope + gain[above - 1];
        }
    }
    return grid;
}

} // namespace

Result<Signal> firwin2_design(std::size_t n_taps, std::span<const double> freq_hz, std::span<const double> gain,
                              double fs, double beta, const Firwin2Options& options) {
    if (const Status valid = check_firwin2(n_taps, freq_hz, gain, options); !valid)
        return fail(valid.error());

    const std::size_t n = 2 * options.nfreqs.value_or(1 + next_power_of_two(n_taps)) - 2;
    std::vector<Complex> grid = sample_gain(freq_hz, gain, n, fs);
    delay_bins(grid, n, static_cast<double>(n_taps - 1) / 2.0);
    inverse_fft_plan(n).process(grid);

    // An antisymmetric filter has its spectrum multiplied by j, and Re(j x) = -Im(x).
    Signal taps = tapered_kaiser_window(n_taps, beta);
    for (std::size_t i = 0; i < n_taps; ++i)
        taps[i] *= (options.antisymmetric ? -grid[i].imag() : grid[i].real()) / static_cast<double>(n);
    if (options.antisymmetric && n_taps % 2 == 1)
        taps[n_taps / 2] = 0.0;
    return taps;
}

Signal kaiser_sinc_taps(std::size_t first, std::size_t last, double cutoff_ratio, double centre, std::size_t n,
                        double beta) {
    const Signal window = tapered_kaiser_window(n, beta);
    Signal taps(saturating_sub(last, first));
    for (std::size_t i = first; i < std::min(last, n); ++i) {
        const double angle = (static_cast<double>(i) - centre) * (cutoff_ratio * two_pi);
        taps[i - first] = (angle == 0.0 ? 1.0 : std::sin(angle) / angle) * window[i];
    }
    return taps;
}

CentredFir butterworth_lowpass_fir(std::size_t n_taps, int order, double cutoff_hz, double fs) {
    const std::size_t n = std::max<std::size_t>(n_taps | 1, 3);
    const std::size_t delay = n / 2;
    const double corner_hz = max_of(cutoff_hz, 1e-6);
    std::vector<Complex> bins(n / 2 + 1);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * fs / static_cast<double>(n);
        bins[k] = 1.0 / std::sqrt(std::pow(freq_hz / corner_hz, 2.0 * order) + 1.0);
    }
    delay_bins(bins, n, static_cast<double>(delay));
    return {irfft(std::move(bins), n), delay};
}

Signal butterworth_lowpass_fir_min_phase(std::size_t n_taps, int order, double cutoff_hz, double fs) {
    return minimum_phase_ir(butterworth_lowpass_fir(n_taps, order, cutoff_hz, fs).taps);
}

} // namespace korvel::dsp
