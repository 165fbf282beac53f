#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The modified Bessel function of the first kind of order 0.
double bessel_i0(double x);

/// The plain Kaiser window of `n` taps, except that both end taps are 0.
Signal kaiser_window(std::size_t n, double beta);

/// The window of every FIR design: `kaiser_window` whose first and last 2.5 % rise as a squared sine.
Signal tapered_kaiser_window(std::size_t n, double beta);

} // namespace korvel::dsp
