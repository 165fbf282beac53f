#pragma once

#include "dsp/design/phase/design_context.h"

namespace korvel::dsp {

/// Keeps the magnitude of a design within `threshold_db` of 0 dB wherever the reference plays. A FIR that strays
/// further is redesigned from the lowest band edge that meets the limit, or else replaced by a plain delay.
void enforce_magnitude_limit(PhaseCorrectionDesign& design, const PhaseDesignContext& context, double threshold_db);

} // namespace korvel::dsp
