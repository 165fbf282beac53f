#include "acoustics/splice/far_field.h"

#include "dsp/signal/fft.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/time_window.h"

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

dsp::Signal response_to_impulse(dsp::ResponseView response) {
    // A real signal's spectrum: the bins at 0 Hz and fs / 2 count by their real parts.
    std::vector<dsp::Complex> spectrum(bins);
    const std::size_t count = std::min(response.size(), bins);
    for (std::size_t k = 0; k < count; ++k)
        spectrum[k] = std::polar(response[k].magnitude, response[k].phase_rad);
    return dsp::irfft(std::move(spectrum), far_field_length);
}

dsp::ResponseCurve blend_responses(dsp::ResponseView first, dsp::ResponseView second, double start_hz, double stop_hz) {
    const auto log_of = [](double f) { return std::log10(std::max(f, 0.001)); };
    const double span = std::max(log_of(stop_hz) - log_of(start_hz), 1e-9);
    dsp::ResponseCurve out;
    const std::size_t count = std::min(first.size(), second.size());
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double f = first[i].freq_hz;
        double w = 0.0;
        if (f <= start_hz)
            w = 0.0;
        else if (f >= stop_hz)
            w = 1.0;
        else
            w = 0.5 - 0.5 * std::cos(std::numbers::pi * (log_of(f) - log_of(start_hz)) / span);
        const dsp::Complex sum = (1.0 - w) * std::polar(first[i].magnitude, first[i].phase_rad) +
                                 w * std::polar(second[i].magnitude, second[i].phase_rad);
        out.push_back({f, std::abs(sum), std::arg(sum)});
    }
    return out;
}

std::optional<std::size_t> cross_correlation_lag(dsp::ResponseView prediction, dsp::ResponseView measured) {
    if (prediction.size() < bins)
        return std::nullopt;
    dsp::ResponseCurve cross;
    const std::size_t count = std::min(measured.size(), prediction.size());
    cross.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        cross.push_back({measured[i].freq_hz, measured[i].magnitude * prediction[i].magnitude,
                         measured[i].phase_rad - prediction[i].phase_rad});
    const dsp::Signal correlation = response_to_impulse(cross);
    // The most positive value, the last of equals: a far field of the other polarity aligns on its positive lobe.
    std::size_t best = 0;
    for (std::size_t i = 1; i < correlation.size(); ++i)
        if (correlation[i] >= correlation[best])
            best = i;
    return best;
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
