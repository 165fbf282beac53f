#pragma once

#include "bem/formulation.h"
#include "bem/gpu/context.h"
#include "bem/gpu/gmres.h"
#include "bem/quadrature.h"
#include "bem/symmetry.h"

namespace korvel::bem {

/// How much of the GPU a system takes.
struct GpuBudget {
    /// How many frequencies may be under way at once. With two, the GPU assembles one while the host solves the other.
    std::size_t slot_count = 2;
    /// For the blocks of A that one dispatch writes; a larger mesh takes several dispatches.
    std::uint64_t expanded_bytes = std::uint64_t{128} << 20;
};

/// Seconds spent on all frequencies so far.
struct GpuTimes {
    double wait = 0.0;
    double readback = 0.0;
    double solve = 0.0;
};

/// A mesh on the GPU, whose system is assembled there in single precision, frequency after frequency. The mesh must
/// outlive it, and dropping it waits for the work that the GPU still has.
class GpuSystem {
public:
    /// Fails when it is cancelled, and when the mesh does not fit the GPU.
    static Result<GpuSystem> build_folded(const GpuContext& context, const Mesh& mesh, const FoldedMesh& fold,
                                          const QuadratureOptions& options, Coupling coupling,
                                          const GpuBudget& budget = {});
    static Result<GpuSystem> build(const GpuContext& context, const Mesh& mesh, const QuadratureOptions& options,
                                   Coupling coupling, const GpuBudget& budget = {});

    GpuSystem(GpuSystem&&) noexcept;
    ~GpuSystem();

    std::size_t slot_count() const;

    /// Hands the GPU the system at the wavenumber `k`, and returns. What the slot still held is discarded.
    Status start(std::size_t slot, const Matrix<c64>& sources, double k);

    /// Waits for a slot's system and reads it back. If the wait is cancelled, the system stays in the slot.
    Result<ReadSystem> finish(std::size_t slot);

    GpuTimes times;

private:
    class Resources;
    explicit GpuSystem(std::unique_ptr<Resources> resources);

    std::unique_ptr<Resources> resources_;
};

} // namespace korvel::bem
