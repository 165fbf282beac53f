#pragma once

#include "dsp/signal/types.h"

#include <span>

namespace korvel::dsp {

/// True when a response is inverted within a band, whatever its delay and its minimum-phase part.
/// `reference` is the linear magnitude that weights the frequencies.
bool detect_inverted_polarity(std::span<const double> impulse, double fs, CurveView reference, double f_low,
                              double f_high);

/// True when the inverted responses hold most of the energy in the band, every octave counting the same.
bool detect_combined_inverted_polarity(std::span<const std::span<const double>> impulses, double fs, double f_low,
                                       double f_high);

} // namespace korvel::dsp
