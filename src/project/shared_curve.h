#pragma once

#include "base/samples.h"
#include "dsp/signal/types.h"

namespace korvel::project {

/// A curve that copies of a record share; like `Samples`, it is replaced as a whole and never edited.
using SharedCurve = Shared<dsp::CurvePoint>;

} // namespace korvel::project
