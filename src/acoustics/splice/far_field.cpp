#include "acoustics/splice/far_field.h"

#include "base/parallel.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/time_window.h"
#include "project/measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr std::size_t bins = far_field_length / 2 + 1;

dsp::SignalView first_samples(dsp::SignalView impulse) {
    return impulse.first(std::min(impulse.size(), far_field_length));
}

/// The impulse turned right by `lag` samples, circularly.
dsp::Signal rotated(dsp::Signal impulse, std::size_t lag) {
    std::ranges::rotate(impulse, impulse.end() - static_cast<std::ptrdiff_t>(lag % impulse.size()));
    return impulse;
}

/// The lag of a cross spectrum: its impulse's most positive value, the last of equals, so that a far field of the other
/// polarity aligns on its positive lobe.
std::size_t most_positive_lag(FarFieldSpectrum cross) {
    const dsp::Signal correlation = dsp::irfft(std::move(cross), far_field_length);
    std::size_t best = 0;
    for (std::size_t i = 1; i < correlation.size(); ++i)
        if (correlation[i] >= correlation[best])
            best = i;
    return best;
}

} // namespace

double peak_time_ms(dsp::SignalView impulse, double fs) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < impulse.size(); ++i)
        if (std::abs(impulse[i]) >= std::abs(impulse[best]))
            best = i;
    return static_cast<double>(best) * 1000.0 / fs;
}

std::optional<dsp::ResponseCurve> windowed_far_field_response(dsp::SignalView impulse, double fs, double start_ms,
                                                              double stop_ms) {
    if (impulse.empty() || fs <= 0.0 || !(start_ms < stop_ms))
        return std::nullopt;
    const dsp::Signal windowed = dsp::apply_time_window(impulse, false, start_ms, stop_ms, fs);
    return dsp::ir_to_frequency_response(windowed, fs, far_field_length);
}

std::optional<FarFieldSpectrum> windowed_far_field_spectrum(dsp::SignalView impulse, double fs, double start_ms,
                                                            double stop_ms) {
    if (impulse.empty() || fs <= 0.0 || !(start_ms < stop_ms))
        return std::nullopt;
    return dsp::rfft_next_pow2(dsp::apply_time_window(impulse, false, start_ms, stop_ms, fs), far_field_length);
}

dsp::Signal response_to_impulse(dsp::ResponseView response) {
    // A real signal's spectrum: the bins at 0 Hz and fs / 2 count by their real parts.
    FarFieldSpectrum spectrum(bins);
    const std::size_t count = std::min(response.size(), bins);
    for (std::size_t k = 0; k < count; ++k)
        spectrum[k] = std::polar(response[k].magnitude, response[k].phase_rad);
    return spectrum_to_impulse(std::move(spectrum));
}

dsp::Signal spectrum_to_impulse(FarFieldSpectrum spectrum) {
    spectrum.resize(bins);
    return dsp::irfft(std::move(spectrum), far_field_length);
}

dsp::Signal spliced_impulse(FarFieldSpectrum blended, std::size_t fs) {
    return project::truncate_ir_after_peak(spectrum_to_impulse(std::move(blended)), fs);
}

dsp::ResponseCurve spectrum_curve(std::span<const dsp::Complex> spectrum, double bin_hz) {
    dsp::ResponseCurve out(spectrum.size());
    parallel_for_ranges(spectrum.size(), 8192, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            out[k] = {static_cast<double>(k) * bin_hz, std::abs(spectrum[k]), std::arg(spectrum[k])};
    });
    return out;
}

double blend_weight(double freq_hz, double start_hz, double stop_hz) {
    if (freq_hz <= start_hz)
        return 0.0;
    if (freq_hz >= stop_hz)
        return 1.0;
    const auto log_of = [](double f) { return std::log10(std::max(f, 0.001)); };
    const double span = std::max(log_of(stop_hz) - log_of(start_hz), 1e-9);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (log_of(freq_hz) - log_of(start_hz)) / span);
}

dsp::ResponseCurve blend_responses(dsp::ResponseView first, dsp::ResponseView second, double start_hz, double stop_hz) {
    dsp::ResponseCurve out;
    const std::size_t count = std::min(first.size(), second.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double f = first[i].freq_hz;
        const double w = blend_weight(f, start_hz, stop_hz);
        const dsp::Complex sum = (1.0 - w) * std::polar(first[i].magnitude, first[i].phase_rad) +
                                 w * std::polar(second[i].magnitude, second[i].phase_rad);
        out.push_back({f, std::abs(sum), std::arg(sum)});
    }
    return out;
}

FarFieldSpectrum blend_spectra(std::span<const dsp::Complex> first, std::span<const dsp::Complex> second, double bin_hz,
                               double start_hz, double stop_hz) {
    const std::size_t count = std::min(first.size(), second.size());
    FarFieldSpectrum out(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Outside the band one side alone: the other may be left uncomputed there.
        const double w = blend_weight(static_cast<double>(k) * bin_hz, start_hz, stop_hz);
        out[k] = w == 0.0 ? first[k] : w == 1.0 ? second[k] : (1.0 - w) * first[k] + w * second[k];
    }
    return out;
}

std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::ResponseView measured) {
    if (prediction.size() < bins)
        return std::nullopt;
    FarFieldSpectrum cross(bins);
    const std::size_t count = std::min({measured.size(), prediction.size(), bins});
    for (std::size_t i = 0; i < count; ++i)
        cross[i] = std::polar(measured[i].magnitude * prediction[i].magnitude,
                              measured[i].phase_rad - prediction[i].phase_rad);
    return most_positive_lag(std::move(cross));
}

std::optional<std::size_t> cross_correlation_lag(std::span<const dsp::Complex> prediction,
                                                 std::span<const dsp::Complex> measured) {
    if (prediction.size() < bins)
        return std::nullopt;
    FarFieldSpectrum cross(bins);
    const std::size_t count = std::min({measured.size(), prediction.size(), bins});
    for (std::size_t i = 0; i < count; ++i)
        cross[i] = measured[i] * std::conj(prediction[i]);
    return most_positive_lag(std::move(cross));
}

std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::SignalView far_field, double fs,
                                                 double start_ms, double stop_ms) {
    if (prediction.size() < bins)
        return std::nullopt;
    const auto measured = windowed_far_field_response(first_samples(far_field), fs, start_ms, stop_ms);
    if (!measured)
        return std::nullopt;
    return cross_correlation_lag(prediction, *measured);
}

std::optional<dsp::ResponseCurve> aligned_prediction_response(dsp::ResponseView prediction, dsp::SignalView far_field,
                                                              double fs, double start_ms, double stop_ms) {
    const auto lag = cross_correlation_lag(prediction, far_field, fs, start_ms, stop_ms);
    if (!lag)
        return std::nullopt;
    return windowed_far_field_response(rotated(response_to_impulse(prediction), *lag), fs, start_ms, stop_ms);
}

std::optional<dsp::ResponseCurve> windowed_prediction_response(dsp::ResponseView prediction, double fs, double start_ms,
                                                               double stop_ms) {
    if (prediction.size() <= far_field_length / 2)
        return std::nullopt;
    return windowed_far_field_response(response_to_impulse(prediction), fs, start_ms, stop_ms);
}

} // namespace korvel::acoustics
