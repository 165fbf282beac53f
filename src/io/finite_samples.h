#pragma once

#include "base/language.h"
#include "dsp/signal/types.h"

namespace korvel::io {

/// Refuses samples of which one is not a number (NaN or infinite), which no file should carry as a filter or a
/// response: a gain or a filter of the project is out of its range.
PhraseStatus require_finite_samples(dsp::SignalView samples);

} // namespace korvel::io
