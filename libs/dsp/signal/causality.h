#pragma once

#include "dsp/signal/types.h"

/// Minimum phase by the folded real cepstrum (Oppenheim and Schafer's homomorphic method).
namespace korvel::dsp {

/// A filter of the same length, magnitude and energy whose phase runs from linear (`causality` 0) to minimum (1).
/// Time zero lands on tap round((1 - causality) * n / 2) + 1.
Signal blend_causality(SignalView ir, double causality);

/// The minimum-phase impulse response of the same length and magnitude, starting at index 0.
Signal minimum_phase_ir(SignalView ir);

/// The `n` minimum-phase taps whose n / 2 + 1 bins have these linear magnitudes, each raised to at least `floor`.
Signal minimum_phase_from_magnitudes(std::span<const double> magnitudes, std::size_t n, double floor);

/// Takes out of the n / 2 + 1 bins the minimum phase of their magnitudes, each counted as at least `floor`.
void remove_minimum_phase(std::span<Complex> bins, std::size_t n, double floor);

} // namespace korvel::dsp
