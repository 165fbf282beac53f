#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/types.h"

namespace korvel::dsp::design_fixtures {

inline constexpr double fs = 48000.0;

/// Filter records with what matters first.
IIRFilter peak(double freq_hz, double gain_db, double q);
IIRFilter low_pass(FilterType type, double freq_hz, std::uint32_t order);
IIRFilter high_pass(FilterType type, double freq_hz, std::uint32_t order);
IIRFilter all_pass(double freq_hz);

/// A pulse of height `gain` at sample `delay`, through the filters.
Signal impulse_through(const std::vector<IIRFilter>& filters, std::size_t delay = 0, double gain = 1.0,
                       std::size_t length = 8192);

/// Frequencies a twelfth of an octave apart.
std::vector<double> semitones(double from_hz, double to_hz);

/// The response of taps at one frequency by the defining sum, with time zero at tap `origin`.
Complex response_at(SignalView taps, double freq_hz, std::size_t origin = 0);

/// The same in dB.
double level_db_at(SignalView taps, double freq_hz);

/// A loudspeaker in a room, with more resonances than an Auto EQ has filters.
Signal ragged_impulse();

} // namespace korvel::dsp::design_fixtures
