#pragma once

#include "dsp/design/phase/design_context.h"

namespace korvel::dsp {

/// The stretches of the requested band, at least a semitone wide, over which the taps miss the correction.
std::vector<PhaseErrorRange> phase_error_ranges(const PhaseDesignContext& context, std::span<const double> correction,
                                                SignalView taps);

} // namespace korvel::dsp
