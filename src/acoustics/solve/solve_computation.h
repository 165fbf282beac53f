#pragma once

#include "acoustics/solve/solve_records.h"
#include "base/result.h"

#include <expected>

namespace korvel::acoustics {

/// Whether `KORVEL_BEM_CPU` is set, which keeps every solve off the GPU; read once.
bool bem_cpu_forced();

/// Solves a description at the solve frequencies by boundary elements: on the GPU when one works and the CPU is not
/// forced, else on the CPU. Raises `progress.done` by one per frequency; the current stop token ends it with
/// "cancelled". A system larger than the memory available is refused before anything is prepared for it.
std::expected<EnclosureTransfer, EdgeModelReason> compute_enclosure_solve(const EnclosureSolveDescription& description,
                                                                          bool cpu_only, SolveProgress& progress);

/// The bytes of memory the system could still take, or nothing when the system does not say.
std::optional<std::uint64_t> available_memory_bytes();

/// Fails with a text when a dense system of so many unknowns (16 n² bytes) exceeds the memory available.
Status check_system_fits(std::size_t unknowns, std::optional<std::uint64_t> available_bytes);

} // namespace korvel::acoustics
