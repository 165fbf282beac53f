#include "acoustics/room/mode_significance.h"

#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvel::acoustics {
namespace {

/// Two bandwidths apart, the captures of two poles of one decay share 6 % of their energy: nearly independent cells.
constexpr std::size_t reference_poles = 16;
constexpr double spacing_bandwidths = 2.0;

} // namespace

double captured_energy(std::span<const dsp::Signal> signals, std::complex<double> pole) {
    std::size_t length = 0;
    for (const dsp::Signal& x : signals)
        length = std::max(length, x.size());
    // The powers of the conjugate pole and their running energy, shared by the signals.
    std::vector<std::complex<double>> powers(length);
    std::vector<double> norms(length);
    std::complex<double> power = 1.0;
    double norm = 0.0;
    for (std::size_t t = 0; t < length; ++t) {
        powers[t] = std::conj(power);
        norm += std::norm(power);
        norms[t] = norm;
        power *= pole;
    }
    double captured = 0.0;
    for (const dsp::Signal& x : signals) {
        double real = 0.0, imaginary = 0.0;
        for (std::size_t t = 0; t < x.size(); ++t) {
            real += x[t] * powers[t].real();
            imaginary += x[t] * powers[t].imag();
        }
        if (!x.empty() && norms[x.size() - 1] > 0.0)
            captured += 2.0 * (real * real + imaginary * imaginary) / norms[x.size() - 1];
    }
    return captured;
}

// A pole fitted where there is no resonance takes what the noise holds at its frequency and decay, and that noise is
// neither white nor steady: a diffuse decay fades with the room, and the band has its own colour. So the pole is
// weighed against the poles of its own decay at the nearest frequencies a few bandwidths off, as a radar weighs a cell
// against its neighbours (CFAR), by the k-th smallest of their N captures, which other modes among them do not raise
// (ordered-statistic CFAR, Rohling 1983; k = 3N/4). What a pole takes from Gaussian noise is exponentially
// distributed, so that noise passes X > T Y_(k) with the probability prod_{i<k} (N - i) / (N - i + T), and Y_(k) is on
// average sum_{i<k} 1 / (N - i) times the noise's mean capture.
ModeSignificance mode_significance(double energy, std::complex<double> pole, double rate_hz,
                                   std::span<const dsp::Signal> noise, double top_hz, double false_alarm) {
    const double radius = std::abs(pole);
    const double freq_hz = std::arg(pole) * rate_hz / dsp::two_pi;
    // The -3 dB bandwidth of a pole of radius e^-a: a rate / pi.
    const double bandwidth_hz = -std::log(radius) * rate_hz / dsp::pi;
    std::vector<double> captures;
    for (std::size_t step = 1; captures.size() < reference_poles && step <= 2 * reference_poles; ++step)
        for (const double side : {-1.0, 1.0}) {
            const double cell_hz = freq_hz + side * static_cast<double>(step) * spacing_bandwidths * bandwidth_hz;
            if (captures.size() < reference_poles && cell_hz >= bandwidth_hz && cell_hz <= top_hz)
                captures.push_back(captured_energy(noise, std::polar(radius, dsp::two_pi * cell_hz / rate_hz)));
        }
    if (captures.empty())
        return {};
    const std::size_t n = captures.size();
    const std::size_t k = (3 * n + 3) / 4;
    std::ranges::nth_element(captures, captures.begin() + static_cast<std::ptrdiff_t>(k - 1));
    const double kth = captures[k - 1];

    const auto passing = [&](double factor) {
        double probability = 1.0;
        for (std::size_t i = 0; i < k; ++i)
            probability *= static_cast<double>(n - i) / (static_cast<double>(n - i) + factor);
        return probability;
    };
    double low = 0.0, high = 1.0;
    while (passing(high) > false_alarm)
        high *= 2.0;
    for (int i = 0; i < 60; ++i)
        (passing((low + high) / 2.0) > false_alarm ? low : high) = (low + high) / 2.0;
    double kth_over_mean = 0.0;
    for (std::size_t i = 0; i < k; ++i)
        kth_over_mean += 1.0 / static_cast<double>(n - i);

    const double least = high * kth_over_mean;
    if (!(kth > 0.0)) // no noise at all
        return {energy > 0.0 ? std::numeric_limits<double>::infinity() : 0.0, least};
    return {energy / (kth / kth_over_mean), least};
}

} // namespace korvel::acoustics
