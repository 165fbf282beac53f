#pragma once

#include "dsp/signal/types.h"

#include <complex>
#include <limits>
#include <span>

namespace korvel::acoustics {

/// The energy that a damped oscillation z^t takes from real signals, summed over them: their projection on the plane of
/// its damped cosine and sine.
double captured_energy(std::span<const dsp::Signal> signals, std::complex<double> pole);

/// How far a resonance's energy stands over what a pole of its decay takes from the noise about it.
struct ModeSignificance {
    double over_noise = 0.0; ///< The energy over the mean capture of the reference poles.
    double least = std::numeric_limits<double>::infinity(); ///< The ratio that noise passes with the probability.
    double noise_capture = 0.0; ///< What a pole of its decay takes from the noise on average, read off the reference.

    bool holds() const { return over_noise > least; }
};

/// How many reference poles a pole is weighed against, at most.
inline constexpr std::size_t mode_reference_poles = 16;

/// The energy over the noise's mean capture that noise passes with the probability `false_alarm`, for a pole weighed
/// against `cells` reference poles (at least one). It falls as the cells grow.
double least_over_noise(std::size_t cells, double false_alarm);

/// The significance of `energy` at a pole of a signal sampled at `rate_hz`, weighed against what poles of its decay
/// take from `noise` at up to 16 frequencies two bandwidths apart about it, between one bandwidth and `top_hz`, so
/// that Gaussian noise passes with the probability `false_alarm`.
ModeSignificance mode_significance(double energy, std::complex<double> pole, double rate_hz,
                                   std::span<const dsp::Signal> noise, double top_hz, double false_alarm);

} // namespace korvel::acoustics
