#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// Sum of the squared samples.
double energy(SignalView signal);

/// Largest absolute sample, NaN skipped; 0 for an empty signal.
double peak_level(SignalView signal);

/// Index of the largest absolute sample, the first among equals, NaN skipped; 0 for an empty signal.
std::size_t first_peak_index(SignalView signal);

/// Index of the largest absolute sample, the last among equals, NaN above every number; 0 for an empty signal.
std::size_t last_peak_index(SignalView signal);

/// Whether no sample is infinite or NaN.
bool all_finite(SignalView signal);

/// Multiplies every sample by `factor`.
void scale(std::span<double> signal, double factor);

} // namespace korvel::dsp
