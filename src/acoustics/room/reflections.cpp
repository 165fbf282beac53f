#include "acoustics/room/reflections.h"

#include "base/numeric.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr double cepstrum_window_s = 0.1;
constexpr double cepstrum_least_s = 0.06;
constexpr double cepstrum_fade_s = 0.04;
constexpr double before_direct_s = 0.001;
constexpr double rfz_window_s = 0.02;
constexpr double rfz_range = 0.1; ///< 20 dB, as an amplitude.
constexpr double envelope_smoothing_s = 0.0001;

/// The energy of the analytic signal.
std::vector<double> energy_envelope(dsp::SignalView signal) {
    const std::size_t n = 2 * next_power_of_two(std::max<std::size_t>(signal.size(), 1));
    std::vector<dsp::Complex> bins = dsp::rfft_padded(signal, n);
    std::vector<dsp::Complex> analytic(n);
    analytic[0] = bins[0];
    analytic[n / 2] = bins[n / 2];
    for (std::size_t k = 1; k < n / 2; ++k)
        analytic[k] = 2.0 * bins[k];
    dsp::inverse_fft_plan(n).process(analytic);
    const double scale = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
    std::vector<double> out(signal.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::norm(analytic[i]) * scale;
    return out;
}

/// The envelope averaged over a centred 0.1 ms, in which a sharp arrival rings down without gaps.
std::vector<double> smoothed(std::span<const double> envelope, double fs) {
    const auto half = std::max<std::size_t>(1, static_cast<std::size_t>(envelope_smoothing_s * fs / 2.0));
    std::vector<double> out(envelope.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = saturating_sub(i, half); j <= std::min(out.size() - 1, i + half); ++j)
            sum += envelope[j];
        out[i] = sum / static_cast<double>(2 * half + 1);
    }
    return out;
}

/// Where an echo lies between the samples next to `peak`, and its signed height, from the peak and its larger
/// neighbour of the same sign. A band-limited echo of height a at n + d (0 <= d <= 1/2) leaves a sinc(d) and
/// a sinc(1 - d) on the two samples about it, whose ratio is (1 - d) / d: d and a follow from the two exactly. An echo
/// on a sample, whose neighbours hold nothing of it, reads that sample; any reading lies within half a sample of the
/// peak, at most pi/2 times as high.
std::pair<double, double> interpolated_peak(std::span<const double> values, std::size_t peak) {
    const double height = values[peak];
    const auto same_sign_part = [&](std::size_t i) { return std::max(0.0, std::copysign(1.0, height) * values[i]); };
    const double before = peak > 0 ? same_sign_part(peak - 1) : 0.0;
    const double after = peak + 1 < values.size() ? same_sign_part(peak + 1) : 0.0;
    const double side = std::max(before, after);
    const double offset = side / (std::abs(height) + side);
    if (!(offset > 0.0))
        return {static_cast<double>(peak), height};
    const double level = height * dsp::pi * offset / std::sin(dsp::pi * offset);
    return {static_cast<double>(peak) + (after > before ? offset : -offset), level};
}

/// The local maxima of an envelope from `first` (included) to `last`, in rising order.
std::vector<std::size_t> envelope_peaks(std::span<const double> env, std::size_t first, std::size_t last) {
    std::vector<std::size_t> peaks{first};
    for (std::size_t i = first + 1; i <= last && i + 1 < env.size(); ++i)
        if (env[i] >= env[i - 1] && env[i] > env[i + 1])
            peaks.push_back(i);
    return peaks;
}

} // namespace

std::optional<Cepstrum> response_cepstrum(dsp::SignalView ir, std::size_t onset, double fs) {
    const auto before = static_cast<std::size_t>(before_direct_s * fs);
    const std::size_t begin = saturating_sub(onset, before);
    const auto length = static_cast<std::size_t>(cepstrum_window_s * fs);
    if (ir.size() < onset + static_cast<std::size_t>(cepstrum_least_s * fs))
        return std::nullopt;
    dsp::Signal segment(ir.begin() + static_cast<std::ptrdiff_t>(begin),
                        ir.begin() + static_cast<std::ptrdiff_t>(std::min(ir.size(), begin + before + length)));
    // A half-Hann fade keeps the window's edge from showing as a reflection of its own.
    const auto fade = std::min(segment.size(), static_cast<std::size_t>(cepstrum_fade_s * fs));
    for (std::size_t i = 0; i < fade; ++i)
        segment[segment.size() - 1 - i] *=
            0.5 - 0.5 * std::cos(dsp::pi * static_cast<double>(i) / static_cast<double>(fade));

    const std::size_t n = 2 * next_power_of_two(segment.size());
    std::vector<dsp::Complex> bins = dsp::rfft_padded(segment, n);
    double peak = 0.0;
    for (const dsp::Complex& bin : bins)
        peak = std::max(peak, dsp::bin_magnitude(bin));
    if (!(peak > 0.0))
        return std::nullopt;
    for (dsp::Complex& bin : bins)
        bin = std::log(std::max(dsp::bin_magnitude(bin), peak * 1e-6));
    dsp::Signal real_cepstrum = dsp::irfft(std::move(bins), n);

    // Folded onto positive delays: the cepstrum of the minimum-phase response, where an echo of amplitude a shows a.
    Cepstrum out{std::vector<double>(n / 2), 1.0 / fs};
    out.values[0] = real_cepstrum[0];
    for (std::size_t i = 1; i < n / 2; ++i)
        out.values[i] = 2.0 * real_cepstrum[i];
    return out;
}

std::optional<Cepstrum> mean_cepstrum(std::span<const Cepstrum* const> cepstra) {
    if (cepstra.empty())
        return std::nullopt;
    Cepstrum mean{std::vector<double>(cepstra.front()->values.size()), cepstra.front()->interval_s};
    std::size_t count = 0;
    for (const Cepstrum* cepstrum : cepstra) {
        if (cepstrum->interval_s != mean.interval_s || cepstrum->values.size() != mean.values.size())
            continue;
        for (std::size_t i = 0; i < mean.values.size(); ++i)
            mean.values[i] += cepstrum->values[i];
        ++count;
    }
    for (double& value : mean.values)
        value /= static_cast<double>(count);
    return mean;
}

std::vector<std::size_t> cepstrum_peak_indices(std::span<const double> values, std::size_t first, std::size_t last,
                                               double threshold) {
    std::vector<std::size_t> peaks;
    for (std::size_t i = std::max<std::size_t>(first, 1); i <= last && i + 1 < values.size(); ++i) {
        const double level = std::abs(values[i]);
        if (level >= threshold && level >= std::abs(values[i - 1]) && level > std::abs(values[i + 1]))
            peaks.push_back(i);
    }
    return peaks;
}

std::vector<CepstrumPeak> cepstrum_reflections(const Cepstrum& cepstrum, double first_delay_s, double last_delay_s,
                                               double threshold) {
    const double dt = cepstrum.interval_s;
    const std::size_t size = cepstrum.values.size();
    const auto first = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(first_delay_s / dt)), 1);
    const std::size_t last = std::min(static_cast<std::size_t>(std::floor(last_delay_s / dt)), size < 2 ? 0 : size - 2);
    std::vector<CepstrumPeak> peaks;
    if (first > last)
        return peaks;
    for (const std::size_t i : cepstrum_peak_indices(cepstrum.values, first, last, threshold)) {
        const auto [at, level] = interpolated_peak(cepstrum.values, i);
        peaks.push_back({at * dt, level});
    }
    std::ranges::stable_sort(
        peaks, [](const CepstrumPeak& a, const CepstrumPeak& b) { return std::abs(a.level) > std::abs(b.level); });
    return peaks;
}

std::optional<Reflection> first_reflection(dsp::SignalView ir, std::size_t onset, double fs) {
    const auto window = static_cast<std::size_t>(rfz_window_s * fs);
    const std::size_t end = std::min(ir.size(), onset + 2 * window);
    if (onset >= end)
        return std::nullopt;
    const std::vector<double> env = energy_envelope(ir.first(end));
    const std::vector<double> smooth = smoothed(env, fs);
    const auto direct = static_cast<std::size_t>(
        std::max_element(env.begin() + static_cast<std::ptrdiff_t>(onset), env.end()) - env.begin());
    const double floor = rfz_range * rfz_range;
    std::size_t past_direct = direct + 1;
    while (past_direct < env.size() && smooth[past_direct] >= floor * smooth[direct]) // the direct sound itself
        ++past_direct;
    const std::size_t last = std::min(env.size() - 1, direct + window);
    if (past_direct > last)
        return std::nullopt;
    // An arrival is a peak of the envelope that stands higher than the peak before it. The envelope of one band-limited
    // arrival has side lobes whose peaks only fall (as 1/t past a sharp band edge), one every sample or two for a
    // full-band arrival and further apart for a narrower one, so that no fixed width of smoothing tells them from an
    // arrival at every sample rate and bandwidth.
    const std::vector<std::size_t> peaks = envelope_peaks(env, direct, last);
    const double least = floor * env[direct];
    for (std::size_t k = 1; k < peaks.size(); ++k) {
        if (peaks[k] < past_direct || env[peaks[k]] < least || !(env[peaks[k]] > env[peaks[k - 1]]))
            continue;
        // The lobes before an arrival rise to its peak, those after it fall.
        while (k + 1 < peaks.size() && env[peaks[k + 1]] > env[peaks[k]])
            ++k;
        return Reflection{static_cast<double>(peaks[k] - direct) / fs, dsp::power_to_db(env[peaks[k]] / env[direct])};
    }
    return std::nullopt;
}

} // namespace korvel::acoustics
