#include "engine/analysis/spectrogram.h"

#include "base/parallel.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/interpolation.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/spectrum.h"
#include "engine/analysis/spectrogram_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

using project::TransformMode;
using project::WindowType;

constexpr double room_length_ms = 2000.0;
constexpr std::size_t csd_max_fft = 262144;
constexpr std::size_t csd_max_slices = 600;
constexpr std::size_t burst_min_rows = 64;
/// The bytes of the burst decay's band envelopes that may be held at once.
constexpr std::size_t burst_envelope_budget = std::size_t{256} << 20;

std::size_t round_count(double value) {
    return value > 0.0 ? static_cast<std::size_t>(std::llround(value)) : 0;
}

bool cancelled(const std::atomic<bool>& cancel) {
    return cancel.load(std::memory_order_relaxed);
}

/// The frequency grid of a map and what it spans.
struct FrequencyGrid {
    dsp::Signal freqs_hz;
    double log_min = 0.0;
    double log_max = 0.0;

    double octaves() const { return (log_max - log_min) / std::log10(2.0); }
};

FrequencyGrid grid_between(double low_hz, double high_hz, std::size_t count) {
    return {dsp::log_frequency_grid(low_hz, high_hz, count), std::log10(low_hz), std::log10(high_hz)};
}

/// Per row, the two bins of an `fft_length`-point spectrum it lies between and its share of the upper one.
struct BinBlend {
    std::size_t lo = 0;
    std::size_t hi = 0;
    float fraction = 0.0F;
};

std::vector<BinBlend> bin_blends(dsp::SignalView freqs_hz, double rate, std::size_t fft_length) {
    const std::size_t last_bin = fft_length / 2;
    const double bin_width = rate / static_cast<double>(fft_length);
    std::vector<BinBlend> blends(freqs_hz.size());
    for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
        const double position = freqs_hz[i] / bin_width;
        const double whole = std::floor(position);
        BinBlend& blend = blends[i];
        blend.lo = std::min(whole > 0.0 ? static_cast<std::size_t>(whole) : 0, last_bin);
        blend.hi = std::min(blend.lo + 1, last_bin);
        blend.fraction = static_cast<float>(position - whole);
    }
    return blends;
}

// A Blackman-Harris window of `2 * half` points, of which the first half rises.
double blackman_harris_at(std::size_t k, std::size_t length) {
    if (length < 2)
        return 1.0;
    const double x = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length - 1);
    return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x);
}

std::optional<dsp::TimeFrequencyMap> cumulative_spectral_decay(const dsp::PaddedResponse& padded,
                                                               const FrequencyGrid& grid, const SpectrogramInput& input,
                                                               std::size_t onset, SpectrogramData& data,
                                                               const std::atomic<bool>& cancel) {
    const dsp::Signal& signal = padded.samples;
    const std::size_t length = signal.size();
    if (length < 2)
        return std::nullopt;
    const std::size_t start = std::min(onset, length - 2);
    if (start + 4 >= length || input.resolution <= 1)
        return std::nullopt;
    const std::size_t span = length - start;
    const std::size_t rise =
        std::min(std::max<std::size_t>(round_count(input.csd_rise_ms / 1000.0 * input.rate_hz), 1), 4 * span);
    const std::size_t fft_length = std::min(std::bit_ceil(span + rise - 1), csd_max_fft);
    const std::size_t slices = std::min({csd_max_slices, input.resolution, std::max<std::size_t>(span, 2)});
    const double step = static_cast<double>(span) / static_cast<double>(slices);
    const std::size_t taper =
        std::max<std::size_t>(std::min(static_cast<std::size_t>(std::floor(0.001 * input.rate_hz)), span / 4), 1);

    std::vector<double> gate(rise);
    for (std::size_t k = 0; k < rise; ++k)
        gate[k] = blackman_harris_at(k, 2 * rise);
    std::vector<double> end_taper(taper);
    for (std::size_t k = 0; k < taper; ++k)
        end_taper[k] = blackman_harris_at(taper + k, 2 * taper);

    const std::vector<BinBlend> blends = bin_blends(grid.freqs_hz, input.rate_hz, fft_length);
    dsp::TimeFrequencyMap map;
    map.rows = grid.freqs_hz.size();
    map.columns = slices;
    map.values.assign(map.rows * map.columns, 0.0F);
    const dsp::RealFftPlan plan = dsp::cached_real_fft_plan(fft_length);
    // Each slice's spectrum goes straight into its column, so that no slice keeps its spectrum.
    parallel_for(slices, [&](std::size_t slice) {
        if (cancelled(cancel))
            return;
        const std::size_t slice_start =
            std::min(start + static_cast<std::size_t>(std::floor(static_cast<double>(slice) * step)), length - 2);
        const auto first = static_cast<std::ptrdiff_t>(slice_start) - static_cast<std::ptrdiff_t>(rise);
        const std::size_t segment =
            std::min(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length) - first), fft_length);
        thread_local dsp::Signal frame;
        thread_local std::vector<dsp::Complex> bins;
        frame.resize(fft_length);
        bins.resize(fft_length / 2 + 1);
        // The segment, zero where it starts before the signal, then the zeros that fill the transform.
        const std::size_t before = first < 0 ? std::min(static_cast<std::size_t>(-first), segment) : 0;
        std::fill_n(frame.begin(), before, 0.0);
        std::copy_n(signal.begin() + (first + static_cast<std::ptrdiff_t>(before)), segment - before,
                    frame.begin() + static_cast<std::ptrdiff_t>(before));
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(segment), frame.end(), 0.0);
        // The rising gate over its first samples, the end taper over its last; where they overlap, both.
        for (std::size_t k = 0; k < std::min(rise, segment); ++k)
            frame[k] *= gate[k];
        for (std::size_t k = segment - std::min(taper, segment); k < segment; ++k)
            frame[k] *= end_taper[k + taper - segment];
        plan.process(frame, bins);
        for (std::size_t row = 0; row < map.rows; ++row) {
            const BinBlend& blend = blends[row];
            const auto lo = static_cast<float>(dsp::bin_magnitude(bins[blend.lo]));
            const auto hi = static_cast<float>(dsp::bin_magnitude(bins[blend.hi]));
            map.values[row * map.columns + slice] = blend.fraction * hi + (1.0F - blend.fraction) * lo;
        }
    });
    if (cancelled(cancel))
        return std::nullopt;
    data.time_start = 0.0;
    data.time_end = static_cast<double>(span) / input.rate_hz * 1000.0;
    return map;
}

/// The signal zero-filled far enough that the bands' transforms wrap nothing into what is read: the lowest band's
/// response reaches its half support before the signal's start and after its end, and its last column lies the
/// periods' length past the peak.
dsp::Signal burst_decay_signal(dsp::SignalView samples, const FrequencyGrid& grid, const SpectrogramInput& input,
                               std::size_t peak) {
    const double low_hz = grid.freqs_hz.front();
    const double reach = dsp::morlet_half_support_s(low_hz, input.burst_q) * input.rate_hz;
    const double last_read =
        static_cast<double>(peak) + static_cast<double>(input.burst_periods) * input.rate_hz / low_hz;
    const double needed = std::max(static_cast<double>(samples.size()), last_read + 1.0) + reach + 1.0;
    dsp::Signal signal(samples.begin(), samples.end());
    signal.resize(std::max(signal.size(), static_cast<std::size_t>(std::ceil(needed))), 0.0);
    return signal;
}

std::optional<dsp::TimeFrequencyMap> burst_decay(const dsp::PaddedResponse& padded, FrequencyGrid& grid,
                                                 const SpectrogramInput& input, std::size_t peak, SpectrogramData& data,
                                                 const std::atomic<bool>& cancel) {
    const double low_hz = grid.freqs_hz.front();
    const double high_hz = grid.freqs_hz.back();
    const double octaves = (std::log10(high_hz) - std::log10(low_hz)) / std::log10(2.0);
    const std::size_t rows = std::clamp(round_count(octaves * static_cast<double>(input.burst_points_per_octave)),
                                        burst_min_rows, std::max(input.resolution, burst_min_rows));
    const std::size_t periods = input.burst_periods;
    const std::size_t per_period = input.burst_points_per_period;
    if (padded.samples.size() <= 7 || rows == 0 || periods == 0 || per_period == 0)
        return std::nullopt;
    grid = grid_between(low_hz, high_hz, std::min(rows, input.resolution));

    const auto [analytic, n] = dsp::analytic_spectrum(burst_decay_signal(padded.samples, grid, input, peak));
    dsp::TimeFrequencyMap map;
    map.rows = grid.freqs_hz.size();
    map.columns = periods * per_period;
    map.values.assign(map.rows * map.columns, 0.0F);
    // The top rows' envelopes are about as long as the transform, which a low first row makes long: only as many run
    // side by side as the budget holds.
    const auto envelope_bytes = [&](std::size_t row) {
        return dsp::morlet_band_signal_bytes(n, input.rate_hz, grid.freqs_hz[row], input.burst_q);
    };
    parallel_for_within(map.rows, burst_envelope_budget, envelope_bytes, [&](std::size_t row) {
        if (cancelled(cancel))
            return;
        const double freq_hz = grid.freqs_hz[row];
        const std::vector<dsp::Complex> envelope =
            dsp::morlet_band_signal(analytic, n, input.rate_hz, freq_hz, input.burst_q);
        const double samples_per_point = input.rate_hz / freq_hz / static_cast<double>(per_period);
        float* out = map.values.data() + row * map.columns;
        for (std::size_t j = 0; j < map.columns; ++j) {
            const std::size_t sample =
                round_count(static_cast<double>(j) * samples_per_point + static_cast<double>(peak));
            out[j] = static_cast<float>(dsp::band_magnitude_at(envelope, n, sample));
        }
    });
    if (cancelled(cancel))
        return std::nullopt;
    data.time_start = 0.0;
    data.time_end = static_cast<double>(periods);
    data.periods_axis = true;
    return map;
}

/// The group delay of the whole response on the grid, less the time offset, averaged over the smoothing width.
std::vector<dsp::CurvePoint> group_delay_line(const SpectrogramInput& input, const FrequencyGrid& grid) {
    const dsp::ResponseCurve response =
        dsp::ir_to_frequency_response(input.response.span(), input.rate_hz, input.resolution);
    dsp::Curve phase;
    phase.reserve(response.size());
    for (const dsp::ResponsePoint& point : response)
        phase.push_back({point.freq_hz, point.phase_rad});
    const dsp::Curve delay_s = dsp::group_delay_from_phase(phase);
    const double low_hz = grid.freqs_hz.front();
    const double high_hz = grid.freqs_hz.back();
    dsp::Curve kept;
    for (const dsp::CurvePoint& point : delay_s)
        if (point.freq_hz >= low_hz && point.freq_hz <= high_hz)
            kept.push_back({point.freq_hz, point.value * 1000.0 - input.time_offset_ms});
    std::vector<double> values = dsp::interpolate_curve_log_frequency(kept, grid.freqs_hz);

    const std::size_t count = values.size();
    const double octaves = grid.octaves();
    if (input.group_delay_smoothing_oct > 0.0 && octaves > 0.0 && count > 1) {
        const std::size_t half_width =
            round_count(static_cast<double>(count - 1) * input.group_delay_smoothing_oct / octaves);
        if (half_width >= 1) {
            std::vector<double> prefix(count + 1, 0.0);
            for (std::size_t i = 0; i < count; ++i)
                prefix[i + 1] = prefix[i] + values[i];
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t lo = i > half_width ? i - half_width : 0;
                const std::size_t hi = std::min(i + half_width + 1, count);
                values[i] = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
            }
        }
    }
    std::vector<dsp::CurvePoint> line(count);
    for (std::size_t i = 0; i < count; ++i)
        line[i] = {grid.freqs_hz[i], values[i]};
    return line;
}

} // namespace

std::vector<double> make_window(WindowType type, std::size_t length) {
    if (length == 0)
        return {};
    if (length == 1)
        return {1.0};
    std::vector<double> window(length);
    const double last = static_cast<double>(length - 1);
    const double tau = 2.0 * std::numbers::pi;
    const std::size_t taper = (length - 1) / 4; // Tukey, alpha 0.5
    const double centre = last / 2.0;
    for (std::size_t k = 0; k < length; ++k) {
        const double x = static_cast<double>(k) / last;
        double& w = window[k];
        switch (type) {
        case WindowType::Rectangular: w = 1.0; break;
        case WindowType::Hann: w = (1.0 - std::cos(tau * x)) / 2.0; break;
        case WindowType::Hamming: w = 0.54 - 0.46 * std::cos(tau * x); break;
        case WindowType::BlackmanHarris:
            w = 0.35875 - 0.48829 * std::cos(tau * x) + 0.14128 * std::cos(2.0 * tau * x) -
                0.01168 * std::cos(3.0 * tau * x);
            break;
        case WindowType::Tukey: {
            const double t = static_cast<double>(taper);
            const double position = static_cast<double>(k);
            if (taper > 0 && k < taper)
                w = (1.0 + std::cos(std::numbers::pi * (position / t - 1.0))) / 2.0;
            else if (taper > 0 && k > length - 1 - taper)
                w = (1.0 + std::cos(std::numbers::pi * ((position - last) / t + 1.0))) / 2.0;
            else
                w = 1.0;
            break;
        }
        case WindowType::Gaussian: {
            const double z = (static_cast<double>(k) - centre) / (0.4 * centre);
            w = std::exp(-0.5 * z * z);
            break;
        }
        }
    }
    return window;
}

std::size_t spectrogram_onset(dsp::SignalView signal, std::size_t pad, double rate_hz) {
    if (signal.empty())
        return 0;
    pad = std::min(pad, signal.size() - 1);
    const dsp::SignalView response = signal.subspan(pad);
    if (std::ranges::none_of(response, [](double sample) { return sample != 0.0; }))
        return pad;
    return pad + dsp::direct_sound_onset(response, rate_hz);
}

std::pair<std::vector<float>, float> row_peaks(const dsp::TimeFrequencyMap& map) {
    std::vector<float> peaks(map.rows, 0.0F);
    parallel_for(map.rows, [&](std::size_t row) {
        float peak = 0.0F;
        for (const float value : map.row(row))
            if (value > peak) // NaN never is
                peak = value;
        peaks[row] = peak;
    });
    float overall = 0.0F;
    for (const float peak : peaks)
        overall = std::max(overall, peak);
    return {std::move(peaks), overall};
}

std::optional<SpectrogramData> compute_spectrogram(const SpectrogramInput& input, const std::atomic<bool>& cancel) {
    if (input.response.empty() || !(input.rate_hz > 0.0) || input.resolution < 2)
        return std::nullopt;
    const dsp::PaddedResponse padded = dsp::pad_for_spectrogram(
        input.response.span(), input.rate_hz, input.room_calibration ? std::optional(room_length_ms) : std::nullopt);
    const double ceiling_hz = 0.95 * input.rate_hz / 2.0;
    const double high_hz = std::isnan(input.freq_max_hz) ? ceiling_hz : std::min(input.freq_max_hz, ceiling_hz);
    // A lowest frequency of 0 or less has no place on a logarithmic axis.
    if (!(input.freq_min_hz > 0.0) || input.freq_min_hz >= high_hz)
        return std::nullopt;
    FrequencyGrid grid = grid_between(input.freq_min_hz, high_hz, input.resolution);
    const dsp::Signal& signal = padded.samples;
    const std::size_t length = signal.size();
    const std::size_t onset = spectrogram_onset(signal, padded.pad, input.rate_hz);
    // The burst decay starts at the direct sound's top.
    const std::size_t peak =
        padded.pad + dsp::direct_sound_peak(dsp::SignalView(signal).subspan(padded.pad), input.rate_hz);

    SpectrogramData data;
    data.mode = input.mode;
    std::optional<dsp::TimeFrequencyMap> map;
    switch (input.mode) {
    case TransformMode::Cqt: {
        const dsp::Signal q(grid.freqs_hz.size(), cqt_q_factor(input.preset_index));
        map = dsp::constant_q_transform(signal, length, grid.freqs_hz, input.rate_hz, q, input.resolution, cancel);
        if (map) {
            const std::size_t hop = std::max<std::size_t>(length / input.resolution, 1);
            std::tie(data.time_start, data.time_end) =
                dsp::column_time_range(map->columns, hop, padded.pad, input.rate_hz, input.time_offset_ms);
        }
        break;
    }
    case TransformMode::Stft: {
        const std::vector<double> window = make_window(input.window, stft_length(input.preset_index));
        std::optional<dsp::StftMap> stft =
            dsp::short_time_fourier_map(signal, window, grid.freqs_hz, input.rate_hz, input.resolution, cancel);
        if (stft) {
            std::tie(data.time_start, data.time_end) = dsp::column_time_range(
                stft->map.columns, stft->hop * stft->stride, padded.pad, input.rate_hz, input.time_offset_ms);
            map = std::move(stft->map);
        }
        break;
    }
    case TransformMode::Csd: map = cumulative_spectral_decay(padded, grid, input, onset, data, cancel); break;
    case TransformMode::BurstDecay: map = burst_decay(padded, grid, input, peak, data, cancel); break;
    }
    if (!map || cancelled(cancel))
        return std::nullopt;

    data.response_start = data.time_start;
    data.response_end = data.time_end;
    if (input.mode == TransformMode::Cqt || input.mode == TransformMode::Stft) {
        const auto time_ms = [&](std::size_t sample) {
            return static_cast<double>(sample) / input.rate_hz * 1000.0 - input.time_offset_ms;
        };
        data.response_start = time_ms(0);
        data.response_end = time_ms(length - 1 - padded.pad);
        data.group_delay = group_delay_line(input, grid);
    }
    std::tie(data.row_peaks, data.peak) = row_peaks(*map);
    if (!(data.peak > 0.0F))
        return std::nullopt;
    data.map = std::move(*map);
    data.log_freq_min = grid.log_min;
    data.log_freq_max = grid.log_max;
    return data;
}

} // namespace korvel::engine
