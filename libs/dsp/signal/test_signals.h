#pragma once

#include "dsp/signal/types.h"

#include <cstdint>

namespace korvel::dsp {

/// One period of pink noise from 20 Hz to 20 kHz, with a low crest factor and its peak at -6 dBFS; never random.
/// The period is the smallest power of two of at least `length` and 256 samples.
Signal generate_test_signal(std::size_t length, std::uint32_t sample_rate);

/// The pink test signal for a duration, cut from a period that is generated once per sample rate.
Signal test_signal(std::uint32_t sample_rate, double seconds);

/// Generates the period that `test_signal` needs at this rate, if it is missing; meant for a background thread.
void warm_test_signal_cache(std::uint32_t sample_rate);

/// `n` samples made by repeating a buffer from its start; empty when the buffer is.
Signal repeat_to_length(SignalView buffer, std::size_t n);

} // namespace korvel::dsp
