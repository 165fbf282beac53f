#include "dsp/signal/harmonics.h"

#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "dsp/signal/alignment.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/moving_average.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <array>
#include <numeric>

namespace korvel::dsp {
namespace {

constexpr log::Target log_target{"qel_dsp::signal::harmonics"};
constexpr std::size_t last_harmonic = 5;

/// Where theory puts the harmonics in a deconvolved sweep. Positions are whole samples, negative before its start.
class HarmonicLayout {
public:
    HarmonicLayout(SignalView deconvolved, std::size_t linear_peak, double fs, const EssSweep& sweep)
        : fs_(fs), sweep_(sweep) {
        const std::size_t edge = rising_edge(deconvolved, linear_peak);
        linear_edge_ = static_cast<double>(edge);
        peak_offset_ = static_cast<double>(linear_peak - edge);
    }

    double exact_edge(std::size_t k) const {
        return linear_edge_ - std::log(k) * sweep_.duration_s / log_ratio() * fs_;
    }
    double edge(std::size_t k) const { return std::round(exact_edge(k)); }
    double fractional_delay(std::size_t k) const { return exact_edge(k) - edge(k); }
    double peak(std::size_t k) const { return edge(k) + peak_offset_; }
    double ms(double position) const { return position * 1000.0 / fs_; }

    /// The constant phase that the sweep leaves on harmonic `k`, as the angle that takes it out.
    double phase_turn_rad(std::size_t k) const {
        return static_cast<double>(k - 1) * sweep_.start_freq_hz * two_pi * (sweep_.duration_s / log_ratio());
    }

    void log_positions() const {
        log::debug(
            log_target,
            "[ESS Harmonics] H1 peak at sample {} ({:.2}ms), rising edge t0={} ({:.2}ms), peak_offset={} samples",
            peak(1), ms(peak(1)), linear_edge_, ms(linear_edge_), peak_offset_);
        log::debug(log_target, "[ESS Harmonics] Rising edge positions:");
        for (std::size_t k = 1; k <= last_harmonic; ++k)
            log::debug(log_target, "  H{}: rising_edge={} ({:.2}ms), exact={:.3}, fractional_delay={:.6} samples", k,
                       edge(k), ms(edge(k)), exact_edge(k), fractional_delay(k));
    }

private:
    /// The start of the run of samples within 20 dB of the peak; the peak itself when that run has no start.
    static std::size_t rising_edge(SignalView signal, std::size_t peak) {
        std::size_t edge = peak;
        while (edge > 0 && std::abs(signal[edge - 1]) >= 0.1 * std::abs(signal[peak]))
            --edge;
        return edge == 0 ? peak : edge;
    }

    double log_ratio() const { return std::log(sweep_.end_freq_hz / sweep_.start_freq_hz); }

    double fs_;
    EssSweep sweep_;
    double linear_edge_ = 0.0;
    double peak_offset_ = 0.0;
};

/// The envelope averaged over 4 % of the closest spacing of two harmonics.
Signal smoothed_envelope(SignalView deconvolved, const HarmonicLayout& layout) {
    std::optional<double> closest;
    for (std::size_t k = 1; k < last_harmonic; ++k)
        if (const double gap = layout.peak(k) - max_of(layout.peak(k + 1), 0.0); gap > 0.0)
            closest = std::min(closest.value_or(gap), gap);
    const std::size_t width = std::min(round_to<std::size_t>(0.04 * closest.value_or(0.0)), deconvolved.size());
    return centred_moving_average(hilbert_envelope(deconvolved), width / 2);
}

/// The quietest point between two peaks that keeps the fraction `clearance` of their spacing away from both.
std::size_t quietest_between(SignalView envelope, double earlier_peak, double later_peak, double clearance) {
    const std::size_t low = std::min(saturate_cast<std::size_t>(earlier_peak), envelope.size());
    const std::size_t high = std::min(saturate_cast<std::size_t>(later_peak), envelope.size());
    const auto spacing = static_cast<double>(saturating_sub(high, low));
    const std::size_t margin = std::max<std::size_t>(round_to<std::size_t>(clearance * spacing), 1);
    const std::size_t begin = low + margin;
    const std::size_t end = saturating_sub(high, margin);
    return begin < end ? begin + first_argmin(envelope.subspan(begin, end - begin)).value_or(0) : (low + high) / 2;
}

/// Entry k is where harmonic k starts, and so where harmonic k + 1 ends.
using Cuts = std::array<std::size_t, last_harmonic + 1>;

Cuts find_cuts(SignalView deconvolved, const HarmonicLayout& layout) {
    const Signal envelope = smoothed_envelope(deconvolved, layout);
    Cuts cuts{};
    log::debug(log_target, "[ESS Harmonics] Envelope-minimum cut points:");
    for (std::size_t k = 1; k <= last_harmonic; ++k) {
        const double next_peak = layout.peak(k + 1);
        cuts[k] = quietest_between(envelope, next_peak, layout.peak(k), k < last_harmonic ? 0.1 : 0.05);
        const double cut_ms = layout.ms(static_cast<double>(cuts[k]));
        if (k < last_harmonic)
            log::debug(log_target, "  Between H{} and H{}: cut at sample {} ({:.2}ms)", k + 1, k, cuts[k], cut_ms);
        else
            log::debug(
                log_target,
                "  H{} left boundary: envelope-min at sample {} ({:.2}ms) [H{} theoretical peak at {} ({:.2}ms)]", k,
                cuts[k], cut_ms, k + 1, next_peak, layout.ms(next_peak));
    }
    return cuts;
}

/// The ungated response of harmonic `k`, with its sub-sample position, constant phase and mean corrected.
Signal cut_segment(SignalView deconvolved, const HarmonicLayout& layout, const Cuts& cuts, std::size_t k) {
    if (cuts[k - 1] <= cuts[k])
        return {};
    Signal shifted;
    if (const double delay = layout.fractional_delay(k); std::abs(delay) > 1e-6) {
        log::debug(log_target, "  H{}: fractional delay correction {:.6} samples", k, delay);
        shifted = fractional_shift(deconvolved, delay);
        deconvolved = shifted;
    }
    Signal segment = rotate_phase(deconvolved.subspan(cuts[k], cuts[k - 1] - cuts[k]), layout.phase_turn_rad(k));
    const double mean = std::accumulate(segment.begin(), segment.end(), 0.0) / static_cast<double>(segment.size());
    for (double& sample : segment)
        sample -= mean;
    return segment;
}

std::size_t context_margin(const HarmonicWindow& window, double fs) {
    return saturate_cast<std::size_t>(std::ceil(max_of(window.stop_ms - window.start_ms, 5.0) * fs / 1000.0));
}

} // namespace

EssHarmonicResult ess_harmonic_irs(SignalView main, SignalView pre, double fs, const EssSweep& sweep,
                                   std::size_t spectrum_points, const std::optional<HarmonicWindow>& window) {
    if (main.empty() ||
        !(sweep.start_freq_hz > 0.0 && sweep.end_freq_hz > sweep.start_freq_hz && sweep.duration_s > 0.0))
        return {};
    Signal deconvolved(pre.begin(), pre.end());
    deconvolved.insert(deconvolved.end(), main.begin(), main.end());
    const HarmonicLayout layout(deconvolved, pre.size() + first_peak_index(main), fs, sweep);
    layout.log_positions();
    const Cuts cuts = find_cuts(deconvolved, layout);

    constexpr std::size_t count = last_harmonic - 1;
    EssHarmonicResult result;
    result.harmonic_spectra.resize(count);
    result.harmonic_slices.resize(count);
    result.harmonic_peak_samples.resize(count);
    result.window_context_slices.resize(window ? count : 0);
    result.window_context_peak_offsets.resize(window ? count : 0);
    parallel_for(count, [&](std::size_t i) {
        const std::size_t k = i + 2;
        const Signal segment = cut_segment(deconvolved, layout, cuts, k);
        const std::size_t peak = saturating_sub(saturate_cast<std::size_t>(layout.peak(k)), cuts[k]);
        const Signal gated =
            window ? harmonic_manual_window(segment, peak, *window, fs) : harmonic_auto_window(segment, peak, fs);
        result.harmonic_slices[i] = trim_near_zero_ends(gated);
        result.harmonic_peak_samples[i] = saturating_sub(peak, first_significant_index(gated));
        result.harmonic_spectra[i] =
            harmonic_spectrum(result.harmonic_slices[i], static_cast<int>(k), fs, spectrum_points, sweep.end_freq_hz);
        if (window) {
            WindowContext context = window_context_slice(gated, segment, peak, context_margin(*window, fs));
            result.window_context_slices[i] = std::move(context.samples);
            result.window_context_peak_offsets[i] = context.peak_offset;
        }
    });
    return result;
}

std::vector<double> harmonic_spectrum(SignalView slice, int harmonic, double fs, std::size_t spectrum_points,
                                      double end_freq_hz) {
    // Stretched k times, the k-th harmonic of a fundamental lands on that fundamental's frequency.
    const Signal stretched = resample_signal(slice, fs, harmonic * fs);
    // The lead-in is stretched too, and could fill the whole analysis before the peak arrives.
    const std::size_t skipped = saturating_sub(first_peak_index(stretched), spectrum_points / 4 * 3);
    const Curve spectrum = magnitude_spectrum_from_onset(SignalView(stretched).subspan(skipped), fs, spectrum_points);
    log::debug(log_target, "[ESS Harmonics] H{}: Spectrum computed with {} points, max freq {:.2} Hz", harmonic,
               spectrum.size(), spectrum.empty() ? 0.0 : spectrum.back().freq_hz);
    const double limit_hz = min_of(end_freq_hz, fs * 0.5 / 1.0145 / harmonic);
    std::vector<double> magnitudes;
    for (std::size_t i = 0; i < spectrum.size() && spectrum[i].freq_hz <= limit_hz; ++i)
        magnitudes.push_back(spectrum[i].value);
    return magnitudes;
}

} // namespace korvel::dsp
