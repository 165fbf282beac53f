#include "dsp/design/polarity.h"

#include "base/numeric.h"
#include "dsp/signal/causality.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/spectrum.h"

namespace korvel::dsp {

namespace {

/// The energy between two frequencies, every octave counting the same.
double pink_energy(CurveView magnitudes, double f_low, double f_high) {
    double sum = 0.0;
    for (const auto& [freq_hz, magnitude] : magnitudes) {
        if (freq_hz >= f_low && freq_hz <= f_high) {
            sum += magnitude * magnitude / freq_hz;
        }
    }
    return sum;
}

} // namespace

bool detect_inverted_polarity(SignalView impulse, double fs, CurveView reference, double f_low, double f_high) {
    const std::size_t n = next_power_of_two(impulse.size());
    std::vector<Complex> bins = rfft_padded(impulse, n);
    std::vector<double> magnitudes(bins.size());
    std::ranges::transform(bins, magnitudes.begin(), bin_magnitude);
    const std::vector<Complex> minimum_phase = rfft_padded(minimum_phase_from_magnitudes(magnitudes, n, 1e-20), n);
    const std::vector<double> weights = interpolate_linear_at_bins(reference, 0, n / 2, fs, n);

    // What the minimum phase leaves is an all-pass, whose impulse has the sign of the response.
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double freq_hz = static_cast<double>(k) * fs / static_cast<double>(n);
        const Complex excess = multiply(bins[k], std::conj(minimum_phase[k]));
        const double magnitude = bin_magnitude(excess);
        bins[k] = freq_hz >= f_low && freq_hz <= f_high && magnitude > 0.0 ? excess / magnitude * weights[k] : 0.0;
    }
    const Signal all_pass = irfft(std::move(bins), n);
    return all_pass[last_peak_index(all_pass)] < 0.0;
}

bool detect_combined_inverted_polarity(std::span<const SignalView> impulses, double fs, double f_low, double f_high) {
    double balance = 0.0;
    for (const SignalView impulse : impulses) {
        if (!impulse.empty()) {
            const Curve magnitudes = magnitude_spectrum(impulse, fs, impulse.size());
            const double share = pink_energy(magnitudes, max_of(f_low, 20.0), f_high);
            balance += detect_inverted_polarity(impulse, fs, magnitudes, f_low, f_high) ? -share : share;
        }
    }
    return balance < 0.0;
}

} // namespace korvel::dsp
