#pragma once

#include "dsp/signal/types.h"

#include <optional>

namespace korvel::dsp {

/// The level in dB, against the peak, of the envelope before the main lobe of an impulse response. The ear masks what
/// comes just before the peak, so the weight rises from there along a sigmoid of the given centre and width.
/// Nothing for a response that is silent or begins with its peak.
std::optional<double> pre_ring_level(SignalView ir, double fs, double centre_s = 0.0006, double width_s = 0.0002);

} // namespace korvel::dsp
