#pragma once

#include "acoustics/solve/solve_records.h"
#include "base/result.h"
#include "bem/matrix.h"

#include <expected>
#include <functional>
#include <optional>
#include <span>

namespace korvel::acoustics {

/// Whether `KORVEL_BEM_CPU` is set, which keeps every solve off the GPU; read once.
bool bem_cpu_forced();

/// The mesh of a solve, with its image in the floor when there is one.
struct SolveSurface;

/// A solve's boundary-element solutions by frequency: a column per element, a row per vertex of the mesh.
using SolveSolutions = std::vector<bem::Matrix<bem::c64>>;

/// One try of a solve on a GPU: nothing when there is no GPU to try, else its solutions or the GPU's failure. It raises
/// `progress.done` by one per frequency solved.
using GpuSolveStep = std::function<std::optional<Result<SolveSolutions>>(
    const SolveSurface& surface, std::span<const double> velocities, SolveProgress& progress)>;

/// The run's GPU: probed at the first solve, probed again after a failure, given up after two.
std::optional<Result<SolveSolutions>> solve_on_this_gpu(const SolveSurface& surface, std::span<const double> velocities,
                                                        SolveProgress& progress);

/// Solves a description at the solve frequencies by boundary elements: on the GPU when one works and the CPU is not
/// forced, else on the CPU. A GPU that fails (other than by being cancelled) counts toward giving it up, and the solve
/// is made again on the CPU from the start. Raises `progress.done` by one per frequency; the current stop token ends
/// it with "cancelled". A system larger than the memory available is refused before anything is prepared for it.
std::expected<EnclosureTransfer, EdgeModelReason> compute_enclosure_solve(const EnclosureSolveDescription& description,
                                                                          bool cpu_only, SolveProgress& progress,
                                                                          const GpuSolveStep& gpu = solve_on_this_gpu);

/// The bytes of memory the system could still take, or nothing when the system does not say.
std::optional<std::uint64_t> available_memory_bytes();

/// How many dense systems of so many unknowns (16 n² bytes each) the memory available holds at once: two, so that one
/// is factorised while the next is assembled, or one, also when the system does not say. Fails with a text when not
/// even one fits.
Result<std::size_t> check_system_fits(std::size_t unknowns, std::optional<std::uint64_t> available_bytes);

} // namespace korvel::acoustics
