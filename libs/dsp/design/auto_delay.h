#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/design/pair_offsets.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvel::dsp {

/// The proposed delays.
struct AutoDelayResult {
    std::vector<double> delays_ms;      ///< One per driver, in whole samples and never negative.
    std::vector<std::size_t> unaligned; ///< Drivers that share no band with the aligned ones, and keep their delay.
};

/// The delays that make the drivers' phases agree wherever two of them play the same band.
PhraseResult<AutoDelayResult> auto_delay(std::span<const AutoDelayDriver> drivers, double fs);

} // namespace korvel::dsp
