#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/biquad.h"

namespace korvel::io {

/// The sections of one filter as a processor wants them. They have the simulated response, but a Linkwitz-Riley is its
/// Butterworth twice, and every section of a pass has unity gain in the passband. None for a filter that does not act.
dsp::Cascade filter_sections(const dsp::IIRFilter& filter, double fs);

} // namespace korvel::io
