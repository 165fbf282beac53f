#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The deviation of a capture's own noise: the root of the mean square of its quietest tenth of 256-sample blocks,
/// which a pulse and its decay leave alone unless they fill nine tenths of the capture, and which noise alone sets
/// about 12 % under its own (1.28 times the 9 % scatter of a block's mean square). 0 for a capture without noise.
double capture_noise_deviation(SignalView capture);

/// Whether a window lets anything of a capture's response through: a sample of `windowed`, the capture as the window
/// leaves it, above what the capture's own noise reaches. Gaussian noise of the capture's deviation passes the bound in
/// any of its samples with the probability 10^-3 at most (n exp(-t^2 / 2) over n samples), so a window over noise, over
/// silence or over nothing lets nothing through.
bool window_lets_response_through(SignalView capture, SignalView windowed);

} // namespace korvel::dsp
