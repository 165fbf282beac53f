#include "dsp/signal/spectrum.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

double whole_hz(double fs) {
    return static_cast<double>(saturate_cast<std::uint64_t>(fs));
}

/// Unwraps phases that arrive one at a time.
class PhaseUnwrapper {
public:
    double operator()(double phase_rad) {
        const double step = phase_rad - previous_;
        if (step > pi)
            offset_ -= two_pi;
        else if (step < -pi)
            offset_ += two_pi;
        previous_ = phase_rad;
        return phase_rad + offset_;
    }

private:
    double previous_ = std::numeric_limits<double>::quiet_NaN();
    double offset_ = 0.0;
};

/// The samples that an analysis from the onset covers, and the index of the first.
struct OnsetSegment {
    SignalView samples;
    std::size_t onset = 0;
};

std::optional<OnsetSegment> segment_from_onset(SignalView ir, std::size_t n) {
    const double peak = peak_level(ir);
    if (peak == 0.0)
        return std::nullopt;
    const auto first = std::ranges::find_if(ir, [&](double sample) { return std::abs(sample) >= peak / 10000.0; });
    const auto onset = static_cast<std::size_t>(first - ir.begin());
    return OnsetSegment{ir.subspan(onset, std::min(ir.size() - onset, n)), onset};
}

template <class Point>
std::vector<Point> silent_spectrum(std::size_t count, double fs) {
    std::vector<Point> points;
    for (const double freq_hz : frequencies_to_nyquist(count, whole_hz(fs)))
        points.push_back({.freq_hz = freq_hz});
    return points;
}

} // namespace

ResponseCurve ir_to_frequency_response(SignalView ir, double fs, std::size_t min_len) {
    const std::size_t n = next_power_of_two(std::max(ir.size(), min_len));
    return bins_to_response(rfft_padded(ir, n), whole_hz(fs) / static_cast<double>(n));
}

ResponseCurve bins_to_response(std::span<const Complex> bins, double step_hz) {
    ResponseCurve response(bins.size());
    PhaseUnwrapper unwrap;
    for (std::size_t k = 0; k < bins.size(); ++k)
        response[k] = {static_cast<double>(k) * step_hz, bin_magnitude(bins[k]), unwrap(std::arg(bins[k]))};
    return response;
}

Curve magnitude_spectrum(SignalView signal, double fs, std::size_t min_len) {
    const std::size_t n = next_power_of_two(std::max(signal.size(), min_len));
    const std::vector<Complex> bins = rfft_padded(signal, n);
    const double step_hz = whole_hz(fs) / static_cast<double>(n);
    Curve magnitudes(bins.size());
    for (std::size_t k = 0; k < bins.size(); ++k)
        magnitudes[k] = {static_cast<double>(k) * step_hz, bin_magnitude(bins[k])};
    return magnitudes;
}

ResponseCurve ir_to_response_from_onset(SignalView ir, double fs, std::size_t n) {
    const auto segment = segment_from_onset(ir, n);
    if (!segment)
        return silent_spectrum<ResponsePoint>(ir.empty() ? 0 : n, fs);
    // The delay joins a phase that is already unwrapped: beyond half a transform it would alias otherwise.
    ResponseCurve response = ir_to_frequency_response(segment->samples, fs, n);
    const double lag_per_bin = two_pi * static_cast<double>(segment->onset) / static_cast<double>(next_power_of_two(n));
    for (std::size_t k = 0; k < response.size(); ++k)
        response[k].phase_rad -= static_cast<double>(k) * lag_per_bin;
    return response;
}

Curve magnitude_spectrum_from_onset(SignalView ir, double fs, std::size_t n) {
    const auto segment = segment_from_onset(ir, n);
    return segment ? magnitude_spectrum(segment->samples, fs, n) : silent_spectrum<CurvePoint>(ir.empty() ? 0 : n, fs);
}

std::vector<double> unwrap_phase(std::span<const double> phases_rad) {
    std::vector<double> unwrapped(phases_rad.begin(), phases_rad.end());
    PhaseUnwrapper unwrap;
    for (double& phase : unwrapped)
        phase = unwrap(phase);
    return unwrapped;
}

} // namespace korvel::dsp
