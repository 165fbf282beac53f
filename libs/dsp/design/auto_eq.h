#pragma once

#include "base/stop_token.h"
#include "dsp/design/auto_eq_settings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace korvel::dsp {

/// What one run of the optimiser found.
struct AutoEqResult {
    std::vector<IIRFilter> filters;
    double loss = 0.0; ///< The remaining deviation in dB; infinite when the inputs were unusable.
    std::size_t evaluations = 0;
    bool converged = false; ///< The loss is finite.

    bool operator==(const AutoEqResult&) const = default;
};

/// Fits at most `max_filters` peaks and shelves that bring `response` to `target`, both in dB on the same frequencies.
/// The result does not depend on the number of threads; a stopped run has none.
std::optional<AutoEqResult> run_auto_eq(CurveView target, CurveView response, const AutoEqParams& params, double fs,
                                        const StopToken& stop = {});

} // namespace korvel::dsp
