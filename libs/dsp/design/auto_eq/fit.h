#pragma once

#include "base/stop_token.h"
#include "dsp/design/auto_eq/band.h"

#include <cstddef>
#include <vector>

namespace korvel::dsp::auto_eq {

/// A list of bands after a local fit.
struct Fit {
    std::vector<Band> bands;
    double loss = 0.0;
    std::size_t evaluations = 0;
};

/// When a local fit ends.
struct FitLimits {
    std::size_t max_evals = 0;
    double ftol_rel = 0.0;
};

/// Moves the bands from `first_moved` on to a local minimum of the loss within their bounds, by SLSQP (Kraft).
/// A stop request ends the fit wherever it is.
Fit fit_bands(const Problem& problem, std::vector<Band> bands, std::size_t first_moved, const FitLimits& limits,
              const StopToken& stop);

} // namespace korvel::dsp::auto_eq
