#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp::fixtures {

/// `band_magnitudes` of `morlet_band_signal` at every `hop` into `out`, read as the constant-Q map reads a wide band:
/// by a chirp-z transform of the band's bins at the samples that are read only, through a chirp made for this one
/// band. Bands too long to chirp are read from their whole envelope.
void morlet_band_magnitudes_by_chirp_z(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                       double q, std::size_t hop, std::span<float> out);

} // namespace korvel::dsp::fixtures
