#pragma once

#include "base/samples.h"
#include "dsp/signal/types.h"

namespace korvel::dsp {

/// A phase curve in degrees, not wrapped.
Curve phase_to_degrees(CurveView phase_rad);

/// An angle in degrees folded into [-180, 180).
double wrap_degrees(double degrees);

/// A phase curve in degrees, folded into [-180, 180).
Curve phase_to_wrapped_degrees(CurveView phase_rad);

/// The unwrapped phase of `ir_to_frequency_response`, in radians.
Curve ir_phase_curve(SignalView ir, double fs, std::size_t min_len);

/// The group delay of an impulse response, in seconds.
Curve ir_group_delay_curve(SignalView ir, double fs, std::size_t min_len);

/// Group delay in seconds from an unwrapped phase, by central differences; 0 where the frequencies do not advance.
Curve group_delay_from_phase(CurveView phase_rad);

/// Smooths an unwrapped phase around its linear trend, so that a pure delay comes back unchanged.
Curve smooth_phase_detrended(Curve phase_rad, double half_width_oct);

/// The unwrapped phase from 1 Hz up, less slope * frequency: with the slope of a delay, the phase without that delay.
Curve unwrap_phase_minus_slope(ResponseView response, double slope_rad_per_hz);

/// The magnitude of the analytic signal, sample by sample, of the signal read as one period of a repeating one (as a
/// circular deconvolution leaves it).
Signal hilbert_envelope(SignalView signal);

/// The magnitude of the analytic signal of a response that is silent before and after it: computed over a transform at
/// least twice its length, so that its start never wraps round onto its end.
Signal response_envelope(SignalView signal);

/// `response_envelope` with non-finite samples read as 0, ready to be shared.
Samples finite_envelope_shared(SignalView signal);

/// The signal with every frequency component advanced by the same angle.
Signal rotate_phase(SignalView signal, double angle_rad);

} // namespace korvel::dsp
