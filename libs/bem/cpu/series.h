#pragma once

#include "base/function_ref.h"
#include "bem/cpu/assembly.h"

#include <span>

namespace korvel::bem {

/// How long each step of a series took in all, on its own clock: side by side, the two add up to more than the series.
struct SeriesTimes {
    double assembly_s = 0.0, lu_s = 0.0;
};

/// Solves the system of each wavenumber of `ks` in turn on the plan's mesh: `sources_of(index)` is q at `ks[index]`,
/// and `solved(index, solution)` takes each solution, in order, on the calling thread. Where `systems_in_memory` is
/// two or more and the series has two threads or more, the factorisation of one system runs beside the assembly of
/// the next and takes the threads first; else one after the other. The solutions are the same either way, and on any
/// number of threads. Fails as `assemble_system` and `solve_system` do, with the first failure in the order of `ks`.
Status solve_series(const SystemPlan& plan, std::span<const double> ks,
                    FunctionRef<Matrix<c64>(std::size_t)> sources_of,
                    FunctionRef<void(std::size_t, Matrix<c64>)> solved, std::size_t systems_in_memory,
                    SeriesTimes& times);

} // namespace korvel::bem
