#pragma once

#include "dsp/signal/types.h"

#include <complex>
#include <span>
#include <vector>

namespace korvel::acoustics {

/// What a set of damped oscillations leaves of real signals once their amplitudes are fitted to each one by least
/// squares: the sum of squares over all signals. Each pole is given once, in the upper half plane.
double left_energy(std::span<const std::complex<double>> poles, std::span<const dsp::Signal> signals);

/// The poles moved, those at the indices `moved` only, to where the damped oscillations fitted to all signals together
/// leave the least (variable projection, Golub and Pereyra, by Levenberg-Marquardt steps): the others stay where they
/// are. A step that leaves more, or that takes a pole out of the unit circle, is not taken.
std::vector<std::complex<double>> refit_poles(std::span<const std::complex<double>> poles,
                                              std::span<const std::size_t> moved, std::span<const dsp::Signal> signals);

} // namespace korvel::acoustics
