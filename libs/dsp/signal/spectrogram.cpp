#include "dsp/signal/spectrogram.h"

#include "base/parallel.h"
#include "dsp/signal/fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::dsp {

namespace {

/// Where the Gaussian band weight has fallen to 1e-10, in units of frequency / Q.
constexpr double band_half_support = 6.786140424415112;
/// The band weights are computed afresh every so many bins, so that the recurrence cannot drift.
constexpr std::size_t reanchor_bins = 512;

std::size_t round_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::llround(value)) : 0;
}

std::size_t floor_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(value) : 0;
}

std::size_t ceil_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::ceil(value)) : 0;
}

} // namespace

PaddedResponse pad_for_spectrogram(SignalView response, double rate, std::optional<double> max_duration_ms) {
    std::size_t used = response.size();
    if (max_duration_ms) {
        const double duration_ms = static_cast<double>(response.size()) / rate * 1000.0;
        used = std::min(used, round_count(std::min(duration_ms, *max_duration_ms) / 1000.0 * rate));
    }
    PaddedResponse padded;
    padded.pad = round_count(0.2 * rate);
    padded.samples.assign(padded.pad, 0.0);
    padded.samples.insert(padded.samples.end(), response.begin(), response.begin() + static_cast<std::ptrdiff_t>(used));
    const std::size_t fade = std::min(round_count(0.001 * rate), used / 2);
    if (fade >= 2) {
        const std::size_t first = padded.samples.size() - fade;
        for (std::size_t k = 0; k < fade; ++k)
            padded.samples[first + k] *=
                (std::cos(static_cast<double>(k) * std::numbers::pi / static_cast<double>(fade)) + 1.0) / 2.0;
    }
    return padded;
}

Signal log_frequency_grid(double low, double high, std::size_t count) {
    Signal grid(count);
    const double log_low = std::log10(low);
    const double span = std::log10(high) - log_low;
    for (std::size_t k = 0; k < count; ++k) {
        const double fraction = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 0.0;
        grid[k] = std::pow(10.0, log_low + fraction * span);
    }
    return grid;
}

std::pair<std::vector<Complex>, std::size_t> analytic_spectrum(SignalView signal) {
    const std::size_t n = std::bit_ceil(std::max<std::size_t>(signal.size(), 2));
    std::vector<Complex> bins = rfft_padded(signal, n);
    for (std::size_t k = 1; k < n / 2; ++k)
        bins[k] *= 2.0;
    return {std::move(bins), n};
}

namespace {

/// The largest power of two by which an envelope of `length` samples, decimated by `decimation`, can be folded
/// while every multiple of `hop` still falls on one of its samples.
std::size_t fold_for_hop(std::size_t length, std::size_t decimation, std::size_t hop) {
    if (hop == 0 || hop % decimation != 0)
        return 1;
    const std::size_t fold = std::size_t{1} << std::countr_zero(hop / decimation);
    return std::min(fold, length);
}

/// `morlet_band_signal`, or, given a hop, only as many of its samples as the reading at every hop needs.
std::vector<Complex> folded_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q, std::optional<std::size_t> hop) {
    const std::size_t half = n / 2;
    const double bin_width = rate / static_cast<double>(n);
    const double support = band_half_support * frequency / std::max(q, 1e-9);
    const std::size_t upper = std::min(ceil_count((frequency + support) / bin_width), half);
    const std::size_t lower = std::min(floor_count((frequency - support) / bin_width), upper);
    const std::size_t length = std::min(std::max<std::size_t>(std::bit_ceil(8 * (upper - lower + 1)), 64), n);
    std::size_t centre = round_count(frequency / bin_width);
    if (centre < lower)
        centre = lower;

    const double spread = q * q / 2.0;
    const double step = bin_width / frequency;
    const double ratio_step = std::exp(-q * q * step * step);
    auto offset = [&](std::size_t k) { return (static_cast<double>(k) * bin_width - frequency) / frequency; };

    // The weights first, for their sum: the envelope's scale then goes in with them, and the transform's output
    // needs no pass of its own.
    thread_local std::vector<double> weights;
    weights.resize(upper - lower + 1);
    double weight_sum = 0.0;
    double weight = 0.0;
    double ratio = 0.0;
    for (std::size_t k = lower; k <= upper; ++k) {
        if ((k - lower) % reanchor_bins == 0) {
            const double x = offset(k);
            weight = std::exp(-spread * x * x);
            ratio = std::exp(-spread * (2.0 * x * step + step * step));
        }
        weights[k - lower] = weight;
        if (k > 0 && k < half)
            weight_sum += weight;
        weight *= ratio;
        ratio *= ratio_step;
    }
    const double scale = weight_sum > 1e-30 ? 1.0 / (2.0 * weight_sum) : 1.0 / static_cast<double>(n);
    // Only the samples at multiples of the hop are read; where they are all multiples of a power of two, the
    // samples between them need not be computed. Bins that many samples' period apart sum into one, which is
    // the same sum in another order.
    const std::size_t folded = length / (hop ? fold_for_hop(length, n / length, *hop) : 1);
    std::vector<Complex> band(folded);
    // Bin k goes to (k - centre) mod length, and then mod the folded length; the position walks along with k.
    std::size_t position = (lower + length - centre % length) % length % folded;
    for (std::size_t k = lower; k <= upper; ++k) {
        band[position] += analytic[k] * (weights[k - lower] * scale);
        if (++position == folded)
            position = 0;
    }
    inverse_fft_plan(folded).process(band);
    return band;
}

} // namespace

std::vector<Complex> morlet_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q) {
    return folded_band_signal(analytic, n, rate, frequency, q, std::nullopt);
}

std::vector<Complex> morlet_band_signal_at_hops(std::span<const Complex> analytic, std::size_t n, double rate,
                                                double frequency, double q, std::size_t hop) {
    return folded_band_signal(analytic, n, rate, frequency, q, hop);
}

double band_magnitude_at(std::span<const Complex> envelope, std::size_t n, std::size_t sample) {
    if (sample >= n || envelope.empty())
        return 0.0;
    const std::size_t length = envelope.size();
    const std::size_t decimation = n / length;
    const std::size_t c = sample / decimation;
    if (sample % decimation == 0)
        return bin_magnitude(envelope[c % length]);
    const double mu = static_cast<double>(sample % decimation) / static_cast<double>(decimation);
    const Complex e0 = envelope[(c + length - 1) % length];
    const Complex e1 = envelope[c % length];
    const Complex e2 = envelope[(c + 1) % length];
    const Complex e3 = envelope[(c + 2) % length];
    const Complex value = 0.5 * (2.0 * e1 + mu * (e2 - e0) + mu * mu * (2.0 * e0 - 5.0 * e1 + 4.0 * e2 - e3) +
                                 mu * mu * mu * (3.0 * e1 - e0 - 3.0 * e2 + e3));
    return bin_magnitude(value);
}

void band_magnitudes(std::span<const Complex> envelope, std::size_t n, std::size_t hop, std::span<float> out) {
    const std::size_t length = envelope.size();
    if (length == 0 || hop == 0) {
        std::ranges::fill(out, 0.0F);
        return;
    }
    // As `band_magnitude_at` at every hop, with the wrapped neighbours found without a division each.
    const std::size_t decimation = n / length;
    const auto wrapped = [length](std::size_t index) { return index >= length ? index - length : index; };
    for (std::size_t j = 0; j < out.size(); ++j) {
        const std::size_t sample = j * hop;
        if (sample >= n) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(j), out.end(), 0.0F);
            return;
        }
        const std::size_t c = sample / decimation;
        const std::size_t offset = sample - c * decimation;
        const std::size_t centre = wrapped(c);
        if (offset == 0) {
            out[j] = static_cast<float>(bin_magnitude(envelope[centre]));
            continue;
        }
        const double mu = static_cast<double>(offset) / static_cast<double>(decimation);
        const Complex e0 = envelope[centre == 0 ? length - 1 : centre - 1];
        const Complex e1 = envelope[centre];
        const Complex e2 = envelope[wrapped(centre + 1)];
        const Complex e3 = envelope[wrapped(wrapped(centre + 1) + 1)];
        const Complex value = 0.5 * (2.0 * e1 + mu * (e2 - e0) + mu * mu * (2.0 * e0 - 5.0 * e1 + 4.0 * e2 - e3) +
                                     mu * mu * mu * (3.0 * e1 - e0 - 3.0 * e2 + e3));
        out[j] = static_cast<float>(bin_magnitude(value));
    }
}

std::optional<TimeFrequencyMap> constant_q_transform(SignalView signal, std::size_t time_length, SignalView frequencies,
                                                     double rate, SignalView q, std::size_t target_columns,
                                                     const std::atomic<bool>& cancel) {
    const std::size_t hop = std::max<std::size_t>(time_length / std::max<std::size_t>(target_columns, 1), 1);
    TimeFrequencyMap map;
    map.rows = frequencies.size();
    map.columns = (time_length + hop - 1) / hop;
    const auto [analytic, n] = analytic_spectrum(signal);
    map.values.assign(map.rows * map.columns, 0.0F);
    parallel_for(map.rows, [&](std::size_t row) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::vector<Complex> envelope =
            morlet_band_signal_at_hops(analytic, n, rate, frequencies[row], q[row], hop);
        band_magnitudes(envelope, n, hop, {map.values.data() + row * map.columns, map.columns});
    });
    if (cancel.load())
        return std::nullopt;
    return map;
}

std::optional<StftMap> short_time_fourier_map(SignalView signal, SignalView window, SignalView frequencies, double rate,
                                              std::size_t target_columns, const std::atomic<bool>& cancel) {
    const std::size_t width = window.size();
    if (width < 2)
        return std::nullopt;
    Signal extended(width / 2, 0.0);
    extended.insert(extended.end(), signal.begin(), signal.end());
    extended.resize(extended.size() + width / 2, 0.0);
    if (width > extended.size() / 2)
        return std::nullopt;

    StftMap result;
    result.hop = std::max<std::size_t>(width / 4, 1);
    const std::size_t frames = (extended.size() - width) / result.hop + 1;
    result.stride = std::max<std::size_t>(frames / std::max<std::size_t>(target_columns, 1), 1);
    const std::size_t columns = (frames + result.stride - 1) / result.stride;
    const std::size_t fft_length = std::bit_ceil(width);
    const std::size_t bins = fft_length / 2 + 1;

    std::vector<float> spectra(columns * bins, 0.0F);
    const RealFftPlan plan = cached_real_fft_plan(fft_length);
    parallel_for(columns, [&](std::size_t column) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t start = column * result.hop * result.stride;
        Signal frame(fft_length, 0.0);
        for (std::size_t k = 0; k < width; ++k)
            frame[k] = extended[start + k] * window[k];
        std::vector<Complex> spectrum(bins);
        plan.process(frame, spectrum);
        for (std::size_t k = 0; k < bins; ++k)
            spectra[column * bins + k] = static_cast<float>(bin_magnitude(spectrum[k]));
    });
    if (cancel.load())
        return std::nullopt;

    TimeFrequencyMap& map = result.map;
    map.rows = frequencies.size();
    map.columns = columns;
    map.values.assign(map.rows * columns, 0.0F);
    const double bin_width = rate / static_cast<double>(fft_length);
    parallel_for(map.rows, [&](std::size_t row) {
        const double position = frequencies[row] / bin_width;
        const double whole = std::floor(position);
        const std::size_t lo = std::min(floor_count(whole), bins - 1);
        const std::size_t hi = std::min(lo + 1, bins - 1);
        const auto fraction = static_cast<float>(position - whole);
        float* out = map.values.data() + row * columns;
        for (std::size_t j = 0; j < columns; ++j)
            out[j] = fraction * spectra[j * bins + hi] + (1.0F - fraction) * spectra[j * bins + lo];
    });
    return result;
}

std::pair<double, double> column_time_range(std::size_t columns, std::size_t spacing, std::size_t pad, double rate,
                                            double offset_ms) {
    auto time_of = [&](std::size_t sample) {
        return (static_cast<double>(sample) - static_cast<double>(pad)) / rate * 1000.0 - offset_ms;
    };
    return {time_of(0), time_of(columns > 0 ? (columns - 1) * spacing : 0)};
}

} // namespace korvel::dsp
