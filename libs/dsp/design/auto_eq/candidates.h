#pragma once

#include "dsp/design/auto_eq/band.h"
#include "dsp/design/auto_eq_settings.h"

#include <span>
#include <vector>

namespace korvel::dsp::auto_eq {

/// The bands worth adding to a list, at their starting values: a peak on each of the largest errors that the list
/// leaves, then the allowed shelves that it lacks. A band whose bounds are reversed is not proposed.
std::vector<Band> auto_eq_candidates(std::span<const Band> bands, const Problem& problem, const AutoEqParams& params);

} // namespace korvel::dsp::auto_eq
