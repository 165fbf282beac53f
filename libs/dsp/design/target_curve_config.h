#pragma once

#include "dsp/design/iir_filter.h"
#include "dsp/signal/types.h"

#include <vector>

namespace korvel::dsp {

/// A magnitude target (dB) or a phase target (degrees): control points, plus filters added to their curve.
struct TargetCurveConfig {
    Curve points = {{20.0, 0.0}, {20000.0, 0.0}};
    double smoothing_octave = 0.0;
    bool custom_enabled = true;
    std::vector<IIRFilter> filters;

    bool operator==(const TargetCurveConfig&) const = default;
};

} // namespace korvel::dsp
