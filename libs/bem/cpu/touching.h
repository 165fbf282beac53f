#pragma once

#include "base/result.h"
#include "bem/cpu/pair_integrals.h"
#include "bem/matrix.h"

// Triangles that touch need paired rules of thousands of points. So that these run once and not at every frequency, the
// kernel is expanded in powers of the distance, G = sum of (-jk)^i r^(i-1) / (4 pi i!), and the powers are integrated.

namespace korvel::bem {

/// The integrals of two triangles that touch, at one wavenumber.
PairIntegrals<double> integrate_touching(const QuadratureTables& tables, std::size_t x, std::size_t y, double k);

/// The moments of the distance for every touching pair of a mesh.
class TouchingSeries {
public:
    /// The series of the pairs in `touching`, for wavenumbers up to `k_max`. There is none when the triangles are so
    /// large that its terms would cancel, or when it would take more than 512 MiB.
    static Result<std::optional<TouchingSeries>> build(const QuadratureTables& tables, const Grouping& touching,
                                                       double k_max);

    double k_max() const { return k_max_; }
    std::size_t terms() const { return terms_; }

    /// The integrals of a pair, given by its place among the members of `touching`.
    PairIntegrals<double> values_at(std::size_t pair, double k) const;

private:
    double k_max_ = 0.0;
    std::size_t terms_ = 0;
    /// Where each pair's moments start: term after term, with all slots or only the coplanar ones.
    std::vector<std::size_t> offsets_;
    /// In huge pages where the system offers them, and left unset when allocated: the task that integrates a pair
    /// writes all of its moments, and so the pages are faulted in by the workers, side by side.
    struct MomentAllocator : MatrixAllocator<double> {
        template <class Other>
        struct rebind {
            static_assert(std::is_same_v<Other, double>);
            using other = MomentAllocator;
        };
        void construct(double* value) noexcept { ::new (static_cast<void*>(value)) double; }
    };
    std::vector<double, MomentAllocator> moments_;
};

} // namespace korvel::bem
