#pragma once

#include "dsp/signal/types.h"

#include <optional>

namespace korvel::dsp {

/// The step of the evenly spaced grid through zero on which every sample of `samples` lies: the codes of the
/// converter or the file that rounded them, whatever gain was applied after the rounding. A response recorded in
/// integers and then normalised, calibrated or saved as floats holds its codes each scaled by that gain, stored to the
/// precision of its floats. Found from the samples alone; none where they lie on no grid coarser than the precision
/// they are stored in, or where too few values of it show that they do.
std::optional<double> sample_grid_step(SignalView samples);

} // namespace korvel::dsp
