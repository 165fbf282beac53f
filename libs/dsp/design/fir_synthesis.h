#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The FIR that has the bins of an `fft_len`-point transform, as long as the window and with time zero on its tap
/// size / 2. The window is no longer than the transform.
Signal centred_fir_from_bins(std::vector<Complex> bins, std::size_t fft_len, SignalView window);

} // namespace korvel::dsp
