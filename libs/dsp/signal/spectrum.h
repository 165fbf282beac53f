#pragma once

#include "dsp/signal/types.h"

/// Spectra of impulse responses, on the bins 0 to N / 2 of a power-of-two transform of length N.
/// The sample rate `fs` is taken as a whole number of Hz: it is truncated, and a negative one reads as 0.
namespace korvel::dsp {

/// The response of an impulse response whose first sample is time zero; N holds both it and `min_len` samples.
ResponseCurve ir_to_frequency_response(SignalView ir, double fs, std::size_t min_len);

/// The response of the bins of a transform, `step_hz` apart, with the phase unwrapped from the first bin on.
ResponseCurve bins_to_response(std::span<const Complex> bins, double step_hz);

/// The linear magnitudes of `ir_to_frequency_response`.
Curve magnitude_spectrum(SignalView signal, double fs, std::size_t min_len);

/// The response of the `n` samples from the onset (80 dB below the peak), with the onset's delay kept in the phase.
/// An empty impulse response gives no point, a silent one `n` points of zeros up to fs / 2.
ResponseCurve ir_to_response_from_onset(SignalView ir, double fs, std::size_t n);

/// The linear magnitudes of `ir_to_response_from_onset`.
Curve magnitude_spectrum_from_onset(SignalView ir, double fs, std::size_t n);

/// Phases in radians with each jump of more than pi between neighbours corrected by one turn.
std::vector<double> unwrap_phase(std::span<const double> phases_rad);

} // namespace korvel::dsp
