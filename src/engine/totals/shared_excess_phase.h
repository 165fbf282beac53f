#pragma once

#include "dsp/signal/types.h"

/// Excess phase: what a response has beyond the minimum phase that goes with its magnitude.
namespace korvel::engine {

/// The `n` minimum-phase samples of n / 2 + 1 magnitudes, floored 120 dB below the largest.
dsp::Signal floored_minimum_phase(std::span<const double> magnitudes, std::size_t n);

/// Leaves the bins of an `n`-point transform with their magnitude and their excess phase.
void remove_minimum_phase(std::span<dsp::Complex> bins, std::size_t n);

/// The excess phase, in radians at the bins of an `n`-point transform, that two or more responses have in common once
/// each has lost its own arrival time. Outside the bands in which they agree it fades to a whole number of turns.
std::vector<double> shared_excess_phase(std::span<const dsp::SignalView> irs, double fs, std::size_t n);

} // namespace korvel::engine
