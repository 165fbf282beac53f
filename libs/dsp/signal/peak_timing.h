#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// Position of the main peak in samples, refined between samples; 0 for an empty impulse response.
double ir_peak_position(SignalView ir, double fs);

/// Slope in radians per Hz of the pure delay from `reference_samples` to the main peak.
double ir_peak_phase_slope(SignalView ir, double fs, double reference_samples = 0.0);

/// Position of the band-limited maximum next to the sample `peak_index`.
double refine_peak_position(SignalView ir, double fs, std::size_t peak_index);

} // namespace korvel::dsp
