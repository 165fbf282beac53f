#include "acoustics/room/octave_bands.h"

#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr std::array bands{
    OctaveBand{16.0, 15.625},   OctaveBand{31.5, 31.25},    OctaveBand{63.0, 62.5},     OctaveBand{125.0, 125.0},
    OctaveBand{250.0, 250.0},   OctaveBand{500.0, 500.0},   OctaveBand{1000.0, 1000.0}, OctaveBand{2000.0, 2000.0},
    OctaveBand{4000.0, 4000.0}, OctaveBand{8000.0, 8000.0},
};

/// The third-order Butterworth low-pass prototype, 1 / ((p + 1)(p^2 + p + 1)).
dsp::Complex butterworth3(dsp::Complex p) {
    return 1.0 / ((p + 1.0) * (p * p + p + 1.0));
}

} // namespace

double OctaveBand::bandwidth_hz() const {
    return centre_hz * (std::numbers::sqrt2 - 1.0 / std::numbers::sqrt2);
}

double OctaveBand::statistical_bandwidth_hz() const {
    // The band-pass maps each half of the low-pass prototype's axis onto the band with the same weight, so the ratio
    // is the prototype's: (pi / 3)^2 over 5 pi / 18, the integrals of 1 / (1 + x^6) and of its square over x > 0.
    return 2.0 * std::numbers::pi / 5.0 * bandwidth_hz();
}

double OctaveBand::lower_edge_hz() const {
    return centre_hz / std::numbers::sqrt2;
}

std::span<const OctaveBand> analysis_bands() {
    return bands;
}

double room_lowest_read_hz() {
    return bands.front().lower_edge_hz();
}

std::vector<dsp::Complex> reversed_band_filter(const OctaveBand& band, std::size_t n, double fs) {
    // The low-pass to band-pass transform p = (s^2 + w0^2) / (s B) puts the prototype's -3 dB at both edges.
    const double w0 = dsp::two_pi * band.centre_hz;
    const double bw = dsp::two_pi * band.bandwidth_hz();
    std::vector<dsp::Complex> filter(n / 2 + 1);
    for (std::size_t k = 1; k < filter.size(); ++k) {
        const double w = dsp::two_pi * static_cast<double>(k) * fs / static_cast<double>(n);
        const dsp::Complex s(0.0, w);
        filter[k] = std::conj(butterworth3((s * s + w0 * w0) / (s * bw)));
    }
    return filter;
}

FilterSpread reversed_filter_spread(std::span<const dsp::Complex> filter, std::size_t n) {
    const dsp::Signal response = dsp::irfft(std::vector<dsp::Complex>(filter.begin(), filter.end()), n);
    // Before the impulse: from the transform's end backwards, over its second half.
    double total = 0.0, moment = 0.0;
    for (std::size_t k = 1; k <= n / 2; ++k) {
        const double energy = response[n - k] * response[n - k];
        total += energy;
        moment += static_cast<double>(k) * energy;
    }
    FilterSpread spread;
    if (!(total > 0.0))
        return spread;
    spread.delay = moment / total;
    double beyond = total;
    for (std::size_t k = 1; k <= n / 2 && beyond > 1e-4 * total; ++k) {
        beyond -= response[n - k] * response[n - k];
        spread.reach = k;
    }
    return spread;
}

dsp::Signal band_filtered(std::span<const dsp::Complex> spectrum, std::span<const dsp::Complex> filter, std::size_t n,
                          std::size_t length, std::size_t lead) {
    std::vector<dsp::Complex> bins(spectrum.size());
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = dsp::multiply(spectrum[k], filter[k]);
    // The inverse transform's 1 / n is applied to the samples kept alone, as they are copied out.
    dsp::Signal circular(n);
    dsp::cached_real_inverse_fft_plan(n).process(bins, circular);
    const double scale = 1.0 / static_cast<double>(n);
    const auto scaled = [scale](double sample) { return sample * scale; };
    lead = std::min(lead, n - std::min(n, length));
    dsp::Signal filtered(lead + length);
    std::transform(circular.end() - static_cast<std::ptrdiff_t>(lead), circular.end(), filtered.begin(), scaled);
    std::transform(circular.begin(), circular.begin() + static_cast<std::ptrdiff_t>(std::min(length, n)),
                   filtered.begin() + static_cast<std::ptrdiff_t>(lead), scaled);
    return filtered;
}

} // namespace korvel::acoustics
