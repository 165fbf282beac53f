#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// Thins a curve on FFT bins for a logarithmic plot: every point up to 500 Hz, then one in 2 down to one in 32.
Curve resample_plot_data(CurveView curve);

} // namespace korvel::dsp
