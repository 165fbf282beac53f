#include "dsp/signal/alignment.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/convolution.h"
#include "dsp/signal/direct_sound.h"
#include "dsp/signal/fade.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"

namespace korvel::dsp {
namespace {

constexpr log::Target log_target{"qel_dsp::signal::alignment"};

/// The Tukey window whose flanks take an eighth of it each.
double tukey_weight(std::size_t i, std::size_t n) {
    constexpr double flank = 0.125;
    const double inset = static_cast<double>(std::min(i, n - 1 - i)) / static_cast<double>(n - 1);
    return inset < flank ? 1.0 - half_cosine_fall(inset / flank) : 1.0;
}

/// The windowed samples around a peak. Silence stands in beyond the ends, so the peak is always in the middle.
Signal around_peak(SignalView ir, std::size_t peak, std::size_t half_width) {
    Signal segment(2 * half_width);
    for (std::size_t i = saturating_sub(half_width, peak); i < segment.size() && peak + i - half_width < ir.size(); ++i)
        segment[i] = ir[peak + i - half_width] * tukey_weight(i, segment.size());
    return segment;
}

/// The circular correlation of a[m + t] with b[m], with every frequency weighted alike (Knapp and Carter's PHAT).
Signal phase_correlation(SignalView a, SignalView b) {
    const std::size_t n = next_power_of_two(a.size());
    std::vector<Complex> bins = rfft_padded(a, n);
    const std::vector<Complex> bins_b = rfft_padded(b, n);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const Complex cross = multiply(bins[k], std::conj(bins_b[k]));
        const double magnitude = bin_magnitude(cross);
        bins[k] = magnitude > 1e-12 ? cross / magnitude : 0.0;
    }
    return irfft(std::move(bins), n);
}

/// The signed lag of a circular correlation's peak, refined by a parabola unless it lies at an end of the list.
double peak_lag(SignalView correlation) {
    const std::size_t n = correlation.size();
    const std::size_t peak = last_peak_index(correlation);
    if (correlation[peak] == 0.0)
        return 0.0;
    double lag = static_cast<double>(peak) - (peak <= n / 2 ? 0.0 : static_cast<double>(n));
    if (peak > 0 && peak + 1 < n) {
        const double divisor = 2.0 * (correlation[peak - 1] - 2.0 * correlation[peak] + correlation[peak + 1]);
        if (std::abs(divisor) > 1e-12)
            lag += (correlation[peak - 1] - correlation[peak + 1]) / divisor;
    }
    return lag;
}

/// Calls `compute(i)` for each index and `use` on each result in order. Long signals go a few at a time: the transforms
/// of sixteen long sweeps at once would take gigabytes.
template <class Compute, class Use>
void in_batches(std::span<const SignalView> signals, Compute compute, Use use) {
    constexpr std::size_t samples_at_once = 1 << 23;
    for (std::size_t first = 0; first < signals.size();) {
        const std::size_t batch = clamp_to(samples_at_once / (signals[first].size() + 1), 1, signals.size() - first);
        for (auto& result : parallel_map(batch, [&](std::size_t i) { return compute(first + i); }))
            use(result);
        first += batch;
    }
}

/// The delay of each sweep's impulse response after that of the first.
std::vector<double> sweep_delays(std::span<const SignalView> captures, SignalView inverse_sweep, double fs,
                                 double window_ms) {
    const PooledConvolver deconvolver(inverse_sweep);
    const Signal first = deconvolver.convolve_full(captures[0]);
    const std::span<const SignalView> others = captures.subspan(1);
    std::vector<double> delays{0.0};
    in_batches(
        others,
        [&](std::size_t i) {
            return align_by_cross_correlation(first, deconvolver.convolve_full(others[i]), fs, window_ms);
        },
        [&](double delay) { delays.push_back(delay); });
    return delays;
}

/// The mean of signals that are each advanced by their delay, as long as the longest.
Signal mean_without_delays(std::span<const SignalView> signals, std::span<const double> delays) {
    Signal mean;
    in_batches(
        signals, [&](std::size_t i) { return fractional_shift(signals[i], -delays[i]); },
        [&](const Signal& signal) {
            mean.resize(std::max(mean.size(), signal.size()));
            std::transform(signal.begin(), signal.end(), mean.begin(), mean.begin(), std::plus());
        });
    scale(mean, 1.0 / static_cast<double>(signals.size()));
    return mean;
}

/// The delay of `other` after `reference`, read about the two peaks given.
double align_about(SignalView reference, std::size_t reference_peak, SignalView other, std::size_t other_peak,
                   double fs, double window_ms) {
    const std::size_t half_width =
        std::min(saturate_cast<std::size_t>(window_ms * fs / 1000.0) / 2, std::max(reference.size(), other.size()));
    const Signal correlation = phase_correlation(around_peak(reference, reference_peak, half_width),
                                                 around_peak(other, other_peak, half_width));
    return static_cast<double>(other_peak) - static_cast<double>(reference_peak) - peak_lag(correlation);
}

} // namespace

double align_by_cross_correlation(SignalView reference, SignalView other, double fs, double window_ms) {
    if (reference.empty() || other.empty())
        return 0.0;
    return align_about(reference, last_peak_index(reference), other, last_peak_index(other), fs, window_ms);
}

Signal fractional_shift(SignalView signal, double shift_samples) {
    if (signal.empty() || std::abs(shift_samples) < 1e-12)
        return {signal.begin(), signal.end()};
    const std::size_t n = next_power_of_two(signal.size());
    std::vector<Complex> bins = rfft_padded(signal, n);
    delay_bins(bins, n, shift_samples);
    Signal shifted = irfft(std::move(bins), n);
    shifted.resize(signal.size());
    if (const double kept = std::sqrt(energy(shifted)); kept > 1e-12)
        scale(shifted, std::sqrt(energy(signal)) / kept);
    return shifted;
}

Signal delay_with_tail(SignalView signal, double delay_samples) {
    const std::size_t reach = saturate_cast<std::uint32_t>(std::ceil(std::abs(delay_samples)));
    Signal padded(signal.size() + 2 * reach + 4);
    std::ranges::copy(signal, padded.begin());
    Signal delayed = fractional_shift(padded, delay_samples);
    delayed.resize(signal.size() + (delay_samples > 0.0 ? reach : 0));
    return delayed;
}

Signal average_aligned_irs(std::span<const SignalView> irs, double fs, double window_ms) {
    std::vector<SignalView> finite;
    std::ranges::copy_if(irs, std::back_inserter(finite), all_finite);
    if (finite.size() < irs.size())
        log::warn(log_target, "[average_aligned_irs] skipping {} IR(s) with non-finite samples",
                  irs.size() - finite.size());
    // Positions in a room are aligned by their direct sounds, which a rumble's or a hum's crests may pass.
    const std::vector<std::size_t> peaks =
        parallel_map(finite.size(), [&](std::size_t i) { return direct_sound_peak(finite[i], fs); });
    const std::vector<double> delays = parallel_map(finite.size(), [&](std::size_t i) {
        return i == 0 || finite[0].empty() || finite[i].empty()
                   ? 0.0
                   : align_about(finite[0], peaks[0], finite[i], peaks[i], fs, window_ms);
    });
    return mean_without_delays(finite, delays);
}

Signal average_aligned_sweeps(std::span<const SignalView> captures, SignalView inverse_sweep, double fs,
                              double window_ms) {
    if (captures.size() < 2)
        return captures.empty() ? Signal() : Signal(captures[0].begin(), captures[0].end());
    const std::vector<double> delays = sweep_delays(captures, inverse_sweep, fs, window_ms);

    std::vector<std::string> texts;
    for (const double delay : delays)
        texts.push_back(sformat("{:?}", delay));
    log::info(log_target, "[average_aligned_sweeps] GCC-PHAT inter-sweep delays (samples): [{}]", join(texts, ", "));
    return mean_without_delays(captures, delays);
}

IrTimingMetrics ir_timing_metrics(SignalView ir, double fs) {
    if (ir.empty())
        return {};
    Signal rotated(ir.begin(), ir.end());
    if (const auto ringing = saturate_cast<std::size_t>(0.1 * fs); ringing < ir.size())
        std::rotate(rotated.begin(), rotated.end() - static_cast<std::ptrdiff_t>(ringing), rotated.end());

    const std::size_t peak = first_peak_index(rotated);
    const SignalView before_peak = SignalView(rotated).first(peak);
    const double onset_level = std::abs(rotated[peak]) / 1000.0;
    const auto onset = std::ranges::find_if(before_peak, [&](double sample) { return std::abs(sample) > onset_level; });
    const double rise =
        static_cast<double>(before_peak.end() - (onset == before_peak.end() ? before_peak.begin() : onset));

    const double total = max_of(energy(rotated), 1e-30);
    double moment = 0.0;
    for (std::size_t i = 0; i < rotated.size(); ++i)
        moment += static_cast<double>(i) * rotated[i] * rotated[i];
    return {.pre_peak_energy_pct = 100.0 * energy(before_peak) / total,
            .peak_index = peak,
            .onset_to_peak_ms = rise / fs * 1000.0,
            .centroid_offset_ms = std::abs(moment / total - static_cast<double>(peak)) / fs * 1000.0};
}

} // namespace korvel::dsp
