#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/zpk.h"

namespace korvel::dsp {

/// A stored order as the prototypes take it. No useful filter comes near the limit, which keeps a damaged file from
/// asking for billions of poles.
int designable_order(std::uint32_t order);

/// A stored frequency as it is designed. Outside (0, fs/2) a filter would alias or turn unstable: it gets 1 Hz or
/// 0.48 fs there, the limits of the all-passes.
double designable_freq(double freq_hz, double fs);

/// The digital Butterworth, Linkwitz-Riley or Bessel pass; any other type is taken for a Butterworth.
/// An odd Linkwitz-Riley order is rounded down.
ZeroPoleGain design_pass_zpk(FilterType type, std::uint32_t order, bool high_pass, double freq_hz, double fs);

} // namespace korvel::dsp
