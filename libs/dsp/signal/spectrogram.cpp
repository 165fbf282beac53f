#include "dsp/signal/spectrogram.h"

#include "base/contract.h"
#include "base/parallel.h"
#include "dsp/signal/band_chirps.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>

namespace korvel::dsp {

namespace {

/// The longest transform that a short-time frame is padded to: bins of 0.73 Hz at 48 kHz.
constexpr std::size_t longest_padded_frame = 65536;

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

std::size_t analytic_transform_length(std::size_t size) {
    return std::bit_ceil(std::max<std::size_t>(size, 2));
}

void analytic_spectrum(SignalView signal, std::span<Complex> bins) {
    const std::size_t n = analytic_transform_length(signal.size());
    require(bins.size() == n / 2 + 1, "the bins of the analytic spectrum's transform");
    rfft_padded(signal, n, bins);
    parallel_for_ranges(n / 2, 65536, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = std::max<std::size_t>(begin, 1); k < end; ++k)
            bins[k] *= 2.0;
    });
}

std::pair<std::vector<Complex>, std::size_t> analytic_spectrum(SignalView signal) {
    const std::size_t n = analytic_transform_length(signal.size());
    std::vector<Complex> bins(n / 2 + 1);
    analytic_spectrum(signal, bins);
    return {std::move(bins), n};
}

namespace {

/// The most weights that a worker keeps for its next band.
constexpr std::size_t longest_kept_weights = std::size_t{1} << 16;

/// `morlet_band_signal`, or, given a hop, only as many of its samples as the reading at every hop needs.
std::vector<Complex> folded_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q, std::optional<std::size_t> hop) {
    const BandExtent extent = band_extent(n, rate, frequency, q);
    thread_local std::vector<double> weights;
    const double scale = band_weights(extent, n, rate, frequency, q, weights);
    const std::size_t length = extent.length;
    // Only the samples at multiples of the hop are read; where they are all multiples of a power of two, the
    // samples between them need not be computed. Bins that many samples' period apart sum into one, which is
    // the same sum in another order.
    const std::size_t folded = length / (hop ? fold_for_hop(length, n / length, *hop) : 1);
    std::vector<Complex> band(folded);
    // Bin k goes to (k - centre) mod length, and then mod the folded length; the position walks along with k.
    std::size_t position = (extent.lower + length - extent.centre % length) % length % folded;
    for (std::size_t k = extent.lower; k <= extent.upper; ++k) {
        band[position] += analytic[k] * (weights[k - extent.lower] * scale);
        if (++position == folded)
            position = 0;
    }
    // A wide band's weights are not kept for the next: every worker would hold the widest it ever met.
    if (weights.capacity() > longest_kept_weights)
        weights = {};
    inverse_fft_plan(folded).process(band);
    return band;
}

} // namespace

double morlet_half_support_s(double frequency, double q) {
    // The weight exp(-(Q^2 / 2) ((f' - f) / f)^2) is a Gaussian of deviation f / Q in frequency, Q / (2 pi f) in time.
    return band_half_support * std::max(q, 1e-9) / (two_pi * frequency);
}

std::vector<Complex> morlet_band_signal(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                        double q) {
    return folded_band_signal(analytic, n, rate, frequency, q, std::nullopt);
}

std::size_t morlet_band_signal_bytes(std::size_t n, double rate, double frequency, double q) {
    const BandExtent band = band_extent(n, rate, frequency, q);
    return band.length * sizeof(Complex) + band.bins() * sizeof(double);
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
    const CatmullRom weight(static_cast<double>(sample % decimation) / static_cast<double>(decimation));
    return bin_magnitude(weight(envelope[(c + length - 1) % length], envelope[c % length], envelope[(c + 1) % length],
                                envelope[(c + 2) % length]));
}

void band_magnitudes(std::span<const Complex> envelope, std::size_t n, std::size_t hop, std::span<float> out) {
    const std::size_t length = envelope.size();
    if (length == 0 || hop == 0) {
        std::ranges::fill(out, 0.0F);
        return;
    }
    // As `band_magnitude_at` at every hop, with the wrapped neighbours found without a division each. Both
    // lengths are powers of two, and so is the decimation.
    const std::size_t decimation = n / length;
    const int shift = std::countr_zero(decimation);
    const auto wrapped = [length](std::size_t index) { return index >= length ? index - length : index; };
    for (std::size_t j = 0; j < out.size(); ++j) {
        const std::size_t sample = j * hop;
        if (sample >= n) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(j), out.end(), 0.0F);
            return;
        }
        const std::size_t c = sample >> shift;
        const std::size_t offset = sample & (decimation - 1);
        const std::size_t centre = wrapped(c);
        if (offset == 0) {
            out[j] = static_cast<float>(bin_magnitude(envelope[centre]));
            continue;
        }
        const CatmullRom weight(static_cast<double>(offset) / static_cast<double>(decimation));
        out[j] = static_cast<float>(
            bin_magnitude(weight(envelope[centre == 0 ? length - 1 : centre - 1], envelope[centre],
                                 envelope[wrapped(centre + 1)], envelope[wrapped(wrapped(centre + 1) + 1)])));
    }
}

std::optional<TimeFrequencyMap> constant_q_transform(SignalView signal, std::size_t time_length, SignalView frequencies,
                                                     double rate, SignalView q, std::size_t target_columns,
                                                     const std::atomic<bool>& cancel) {
    const std::size_t hop = std::max<std::size_t>(time_length / std::max<std::size_t>(target_columns, 1), 1);
    TimeFrequencyMap map;
    map.rows = frequencies.size();
    map.columns = (time_length + hop - 1) / hop;
    const std::size_t n = analytic_transform_length(signal.size());
    LentScratch<std::vector<Complex>> analytic_loan = kept_bins_pool().take();
    const std::span<Complex> analytic = kept_bins(analytic_loan, n / 2 + 1);
    analytic_spectrum(signal, analytic);
    // Each row's task writes the whole row, and so faults in its pages.
    map.values.resize(map.rows * map.columns);

    // Wide bands read at few columns are cheaper by chirp-z than by their whole envelope. Their chirps depend on
    // the band's length and the transform's only, so each is made once for all the bands that share it.
    std::vector<BandExtent> bands(map.rows);
    std::vector<std::size_t> chirp_of(map.rows, 0);
    std::vector<ChirpShape> chirp_shapes;
    std::vector<double> work(map.rows);
    for (std::size_t row = 0; row < map.rows; ++row) {
        bands[row] = band_extent(n, rate, frequencies[row], q[row]);
        const BandReading reading = band_reading(bands[row], n, hop, map.columns);
        work[row] = reading.work;
        if (reading.chirp_size == 0)
            continue;
        auto known = std::ranges::find_if(chirp_shapes, [&](const ChirpShape& shape) {
            return shape.length == bands[row].length && shape.size == reading.chirp_size;
        });
        if (known == chirp_shapes.end())
            known = chirp_shapes.insert(known, {bands[row].length, reading.chirp_size, 0});
        known->most_bins = std::max(known->most_bins, bands[row].bins());
        chirp_of[row] = static_cast<std::size_t>(known - chirp_shapes.begin()) + 1;
    }
    const std::shared_ptr<const ChirpSet> chirp_set = chirps_for(n, hop, map.columns, std::move(chirp_shapes));
    const std::vector<std::optional<HopChirp>>& chirps = chirp_set->chirps;

    // The costliest rows first, so that none is left to run alone at the end.
    std::vector<std::size_t> order(map.rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, std::greater{}, [&](std::size_t row) { return work[row]; });
    parallel_for(map.rows, [&](std::size_t index) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t row = order[index];
        const std::span<float> out{map.values.data() + row * map.columns, map.columns};
        if (chirp_of[row] == 0) {
            const std::vector<Complex> envelope =
                morlet_band_signal_at_hops(analytic, n, rate, frequencies[row], q[row], hop);
            band_magnitudes(envelope, n, hop, out);
            return;
        }
        thread_local std::vector<double> weights;
        const double scale = band_weights(bands[row], n, rate, frequencies[row], q[row], weights);
        chirps[chirp_of[row] - 1]->magnitudes(analytic, bands[row], weights, scale, out);
    });
    if (cancel.load())
        return std::nullopt;
    return map;
}

std::size_t stft_transform_length(std::size_t width, SignalView frequencies, double rate) {
    // The finest spacing of the frequencies that the window can tell apart at all: those from its first bin up.
    const double first_bin_hz = rate / static_cast<double>(width);
    double finest_hz = std::numeric_limits<double>::infinity();
    for (std::size_t row = 1; row < frequencies.size(); ++row)
        if (frequencies[row] >= first_bin_hz && frequencies[row] > frequencies[row - 1])
            finest_hz = std::min(finest_hz, frequencies[row] - frequencies[row - 1]);
    const std::size_t wanted = std::isfinite(finest_hz) ? ceil_count(rate / finest_hz) : 0;
    return std::bit_ceil(std::max(width, std::min(wanted, longest_padded_frame)));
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
    const std::size_t fft_length = stft_transform_length(width, frequencies, rate);
    const std::size_t bins = fft_length / 2 + 1;

    // Each row reads two bins, interpolated linearly.
    struct RowBins {
        std::size_t lo = 0;
        std::size_t hi = 0;
        float fraction = 0.0F;
    };
    std::vector<RowBins> row_bins(frequencies.size());
    const double bin_width = rate / static_cast<double>(fft_length);
    for (std::size_t row = 0; row < frequencies.size(); ++row) {
        const double position = frequencies[row] / bin_width;
        const double whole = std::floor(position);
        const std::size_t lo = std::min(floor_count(whole), bins - 1);
        row_bins[row] = {lo, std::min(lo + 1, bins - 1), static_cast<float>(position - whole)};
    }

    TimeFrequencyMap& map = result.map;
    map.rows = frequencies.size();
    map.columns = columns;
    map.values.assign(map.rows * columns, 0.0F);
    const RealFftPlan plan = cached_real_fft_plan(fft_length);
    parallel_for(columns, [&](std::size_t column) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t start = column * result.hop * result.stride;
        thread_local Signal frame;
        thread_local std::vector<Complex> spectrum;
        thread_local std::vector<float> magnitudes;
        frame.assign(fft_length, 0.0);
        for (std::size_t k = 0; k < width; ++k)
            frame[k] = extended[start + k] * window[k];
        spectrum.resize(bins);
        plan.process(frame, spectrum);
        magnitudes.resize(bins);
        for (std::size_t k = 0; k < bins; ++k)
            magnitudes[k] = static_cast<float>(bin_magnitude(spectrum[k]));
        for (std::size_t row = 0; row < map.rows; ++row) {
            const RowBins& at = row_bins[row];
            map.values[row * columns + column] =
                at.fraction * magnitudes[at.hi] + (1.0F - at.fraction) * magnitudes[at.lo];
        }
    });
    if (cancel.load())
        return std::nullopt;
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
