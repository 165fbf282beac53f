#pragma once

#include "base/function_ref.h"
#include "bem/gpu/system.h"

namespace korvel::bem {

/// Gives q for a frequency, by its index: a row for each triangle of the part and a column for each source.
using SourcesProvider = FunctionRef<Matrix<c64>(std::size_t)>;

/// Takes the solution of a frequency, with its index.
using SolutionConsumer = FunctionRef<void(std::size_t, FrequencySolution)>;

/// Solves at each wavenumber in turn, starting from a guess made of the last two. It ends at the first failure; on any
/// but "cancelled", the caller can still solve on the CPU.
Status solve_frequencies_on_gpu(GpuSystem& system, std::span<const double> ks, SourcesProvider provider,
                                SolutionConsumer consumer);

} // namespace korvel::bem
