#include "dsp/signal/phase.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"
#include "dsp/signal/fft.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

namespace korvel::dsp {
namespace {

void add_slope(Curve& curve, double slope_per_hz) {
    for (CurvePoint& point : curve)
        point.value += slope_per_hz * point.freq_hz;
}

/// `std::fmod` by 360 to the last bit, without its long division: the product and the difference are both exact.
double without_whole_turns(double degrees) {
    if (!(std::abs(degrees) < 1e15))
        return std::fmod(degrees, 360.0);
    return degrees - 360.0 * static_cast<double>(static_cast<std::int64_t>(degrees / 360.0));
}

/// The imaginary part of the analytic signal, whose real part is the signal itself, over an `n`-point transform: the
/// signal is read as repeating every `n` samples.
Signal hilbert_transform(SignalView signal, std::size_t n) {
    if (signal.empty())
        return {};
    std::vector<Complex> bins = rfft_padded(signal, n);
    for (Complex& bin : bins)
        bin = {bin.imag(), -bin.real()};
    bins.front() = 0.0;
    if (n % 2 == 0)
        bins.back() = 0.0;
    Signal transformed = irfft(std::move(bins), n);
    transformed.resize(signal.size());
    return transformed;
}

Signal envelope_over(SignalView signal, std::size_t n) {
    Signal envelope = hilbert_transform(signal, n);
    for (std::size_t i = 0; i < envelope.size(); ++i)
        envelope[i] = bin_magnitude({signal[i], envelope[i]});
    return envelope;
}

} // namespace

Curve phase_to_degrees(CurveView phase_rad) {
    Curve degrees(phase_rad.begin(), phase_rad.end());
    for (CurvePoint& point : degrees)
        point.value *= degrees_per_radian;
    return degrees;
}

double wrap_degrees(double degrees) {
    const double folded = without_whole_turns(degrees + 180.0) - 180.0;
    return folded < -180.0 ? folded + 360.0 : folded;
}

Curve phase_to_wrapped_degrees(CurveView phase_rad) {
    Curve degrees = phase_to_degrees(phase_rad);
    for (CurvePoint& point : degrees)
        point.value = wrap_degrees(point.value);
    return degrees;
}

Curve ir_phase_curve(SignalView ir, double fs, std::size_t min_len) {
    return response_to_phase_pairs(ir_to_frequency_response(ir, fs, min_len));
}

Curve ir_group_delay_curve(SignalView ir, double fs, std::size_t min_len) {
    return group_delay_from_phase(ir_phase_curve(ir, fs, min_len));
}

Curve group_delay_from_phase(CurveView phase_rad) {
    Curve delay(phase_rad.size());
    for (std::size_t k = 0; k < delay.size(); ++k) {
        const CurvePoint& before = phase_rad[k == 0 ? 0 : k - 1];
        const CurvePoint& after = phase_rad[std::min(k + 1, delay.size() - 1)];
        const double span_hz = after.freq_hz - before.freq_hz;
        const bool advances = std::abs(span_hz) > 1e-12;
        delay[k] = {phase_rad[k].freq_hz, advances ? (after.value - before.value) / (-two_pi * span_hz) : 0.0};
    }
    return delay;
}

Curve smooth_phase_detrended(Curve phase_rad, double half_width_oct) {
    if (half_width_oct <= 0.0 || phase_rad.size() < 2)
        return phase_rad;
    const double slope = least_squares_slope(phase_rad);
    add_slope(phase_rad, -slope);
    Curve smoothed = smooth_fractional_octave(std::move(phase_rad), half_width_oct);
    add_slope(smoothed, slope);
    return smoothed;
}

Curve unwrap_phase_minus_slope(ResponseView response, double slope_rad_per_hz) {
    Curve phase = response_to_phase_pairs(response);
    std::erase_if(phase, [](const CurvePoint& point) { return !(point.freq_hz >= 1.0); });
    phase = make_curve(curve_frequencies(phase), unwrap_phase(curve_values(phase)));
    add_slope(phase, -slope_rad_per_hz);
    return phase;
}

Signal hilbert_envelope(SignalView signal) {
    return envelope_over(signal, signal.size());
}

Signal response_envelope(SignalView signal) {
    // A response's loud start would otherwise come back over its quiet end, and a room's low modes reach far.
    return envelope_over(signal, signal.empty() ? 0 : next_power_of_two(2 * signal.size()));
}

Samples finite_envelope_shared(SignalView signal) {
    Signal finite(signal.begin(), signal.end());
    for (double& sample : finite)
        sample = std::isfinite(sample) ? sample : 0.0;
    return response_envelope(finite);
}

Signal rotate_phase(SignalView signal, double angle_rad) {
    const Complex turn = std::polar(1.0, angle_rad);
    Signal rotated = hilbert_transform(signal, signal.size());
    for (std::size_t i = 0; i < rotated.size(); ++i)
        rotated[i] = signal[i] * turn.real() - rotated[i] * turn.imag();
    return rotated;
}

} // namespace korvel::dsp
