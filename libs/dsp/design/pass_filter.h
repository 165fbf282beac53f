#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/zpk.h"

namespace korvel::dsp {

/// A stored order as the prototypes take it. No useful filter comes near the limit, which keeps a damaged file from
/// asking for billions of poles.
int designable_order(std::uint32_t order);

/// The digital Butterworth, Linkwitz-Riley or Bessel pass; any other type is taken for a Butterworth.
/// An odd Linkwitz-Riley order is rounded down.
ZeroPoleGain design_pass_zpk(FilterType type, std::uint32_t order, bool high_pass, double freq_hz, double fs);

} // namespace korvel::dsp
