#pragma once

#include "dsp/signal/types.h"

/// Minimum phase by the folded real cepstrum (Oppenheim and Schafer's homomorphic method).
namespace korvel::dsp {

/// A filter of the same length, magnitude and energy whose phase runs from linear (`causality` 0) to minimum (1).
/// Time zero lands on tap round((1 - causality) * n / 2) + 1.
Signal blend_causality(SignalView ir, double causality);

/// Zeros of a filter that lie on the unit circle at 0 Hz and at half the sample rate, each counted as often as it
/// occurs.
struct UnitCircleZeros {
    unsigned at_dc = 0;
    unsigned at_nyquist = 0;
};

/// blend_causality() of a filter given on one period of M = 2 (size - 1) points, M at least n: the magnitudes of its
/// n / 2 + 1 bins without the factors 1 - 1/z and 1 + 1/z of its `zeros`, and those factors, whose minimum phase is
/// known exactly (a zero on the unit circle sets a log spectrum whose cepstrum no period holds). `n` taps with the
/// energy of the period's impulse response.
Signal blend_causality_of_magnitudes(std::span<const double> magnitudes, std::size_t n, double causality,
                                     UnitCircleZeros zeros = {});

/// The minimum-phase impulse response of the same length and magnitude, starting at index 0.
Signal minimum_phase_ir(SignalView ir);

/// The `n` minimum-phase taps whose n / 2 + 1 bins have these linear magnitudes, each raised to at least `floor`.
Signal minimum_phase_from_magnitudes(std::span<const double> magnitudes, std::size_t n, double floor);

/// Takes out of the n / 2 + 1 bins the minimum phase of their magnitudes, each counted as at least `floor`.
void remove_minimum_phase(std::span<Complex> bins, std::size_t n, double floor);

} // namespace korvel::dsp
