#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// Thins a curve on FFT bins for a logarithmic plot: every point up to 500 Hz, then one in 2 down to one in 32.
Curve resample_plot_data(CurveView curve);

/// As `resample_plot_data`, keeping one point in 8 down to one in 128 above 500 Hz.
Curve resample_plot_data_coarse(CurveView curve);

} // namespace korvel::dsp
