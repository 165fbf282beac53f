#include "acoustics/room/mode_significance.h"

#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvel::acoustics {
namespace {

/// Two bandwidths apart, the captures of two poles of one decay share 6 % of their energy: nearly independent cells.
constexpr double spacing_bandwidths = 2.0;

/// The rank of the reference capture that a pole is weighed against, among `cells`.
std::size_t reference_rank(std::size_t cells) {
    return (3 * cells + 3) / 4;
}

/// The mean of that capture over the noise's mean capture, for exponentially distributed captures.
double rank_over_mean(std::size_t cells) {
    double ratio = 0.0;
    for (std::size_t i = 0; i < reference_rank(cells); ++i)
        ratio += 1.0 / static_cast<double>(cells - i);
    return ratio;
}

} // namespace

double captured_energy(std::span<const dsp::Signal> signals, std::complex<double> pole) {
    std::size_t length = 0;
    for (const dsp::Signal& x : signals)
        length = std::max(length, x.size());
    // The damped cosine and sine of the pole, and the running sums of their products, shared by the signals.
    std::vector<double> cosines(length), sines(length);
    std::vector<std::array<double, 3>> gram(length); // cc, ss, cs
    std::complex<double> power = 1.0;
    std::array<double, 3> sums{};
    for (std::size_t t = 0; t < length; ++t) {
        cosines[t] = power.real();
        sines[t] = power.imag();
        sums[0] += cosines[t] * cosines[t];
        sums[1] += sines[t] * sines[t];
        sums[2] += cosines[t] * sines[t];
        gram[t] = sums;
        power *= pole;
    }
    double captured = 0.0;
    for (const dsp::Signal& x : signals) {
        if (x.empty())
            continue;
        double on_cosine = 0.0, on_sine = 0.0;
        for (std::size_t t = 0; t < x.size(); ++t) {
            on_cosine += x[t] * cosines[t];
            on_sine += x[t] * sines[t];
        }
        // The projection on the plane of the two: b' G^-1 b.
        const auto [cc, ss, cs] = gram[x.size() - 1];
        const double determinant = cc * ss - cs * cs;
        if (determinant > 1e-12 * cc * ss)
            captured +=
                (ss * on_cosine * on_cosine - 2.0 * cs * on_cosine * on_sine + cc * on_sine * on_sine) / determinant;
        else if (cc > 0.0) // at 0 Hz or the Nyquist frequency, a line
            captured += on_cosine * on_cosine / cc;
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
double least_over_noise(std::size_t cells, double false_alarm) {
    const std::size_t k = reference_rank(cells);
    const auto passing = [&](double factor) {
        double probability = 1.0;
        for (std::size_t i = 0; i < k; ++i)
            probability *= static_cast<double>(cells - i) / (static_cast<double>(cells - i) + factor);
        return probability;
    };
    double low = 0.0, high = 1.0;
    while (passing(high) > false_alarm)
        high *= 2.0;
    for (int i = 0; i < 60; ++i)
        (passing((low + high) / 2.0) > false_alarm ? low : high) = (low + high) / 2.0;
    return high * rank_over_mean(cells);
}

ModeSignificance mode_significance(double energy, std::complex<double> pole, double rate_hz,
                                   std::span<const dsp::Signal> noise, double top_hz, double false_alarm) {
    const double radius = std::abs(pole);
    const double freq_hz = std::arg(pole) * rate_hz / dsp::two_pi;
    // The -3 dB bandwidth of a pole of radius e^-a: a rate / pi.
    const double bandwidth_hz = -std::log(radius) * rate_hz / dsp::pi;
    std::vector<double> captures;
    for (std::size_t step = 1; captures.size() < mode_reference_poles && step <= 2 * mode_reference_poles; ++step)
        for (const double side : {-1.0, 1.0}) {
            const double cell_hz = freq_hz + side * static_cast<double>(step) * spacing_bandwidths * bandwidth_hz;
            if (captures.size() < mode_reference_poles && cell_hz >= bandwidth_hz && cell_hz <= top_hz)
                captures.push_back(captured_energy(noise, std::polar(radius, dsp::two_pi * cell_hz / rate_hz)));
        }
    if (captures.empty())
        return {};
    const std::size_t n = captures.size();
    const std::size_t k = reference_rank(n);
    std::ranges::nth_element(captures, captures.begin() + static_cast<std::ptrdiff_t>(k - 1));
    const double kth = captures[k - 1];

    const double least = least_over_noise(n, false_alarm);
    if (!(kth > 0.0)) // no noise at all
        return {energy > 0.0 ? std::numeric_limits<double>::infinity() : 0.0, least, 0.0};
    const double noise_capture = kth / rank_over_mean(n);
    return {energy / noise_capture, least, noise_capture};
}

} // namespace korvel::acoustics
