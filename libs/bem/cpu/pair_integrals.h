#pragma once

#include "bem/kernel.h"
#include "bem/quadrature.h"

namespace korvel::bem {

/// Where each double integral of a test hat function a and a trial hat function b lies among those of a pair.
namespace slot {
/// Of a, G and b.
constexpr std::size_t single_layer(std::size_t a, std::size_t b) {
    return 3 * a + b;
}
/// Of a, the derivative of G along the trial normal, and b.
constexpr std::size_t double_layer(std::size_t a, std::size_t b) {
    return 9 + 3 * a + b;
}
/// Of a and the derivative of G along the test normal.
constexpr std::size_t adjoint(std::size_t a) {
    return 18 + a;
}
/// In one plane both derivatives vanish, and only this many are left.
inline constexpr std::size_t coplanar_count = 9;
inline constexpr std::size_t count = 21;
} // namespace slot

/// The integrals of a pair of patches over the reference triangles, against the patches' own hat functions.
template <class Real>
using PairIntegrals = std::array<Complex<Real>, slot::count>;

/// Integrals against two patches' hat functions as those against the hat functions of their whole triangles.
inline PairIntegrals<double> in_triangle_hats(const PairIntegrals<double>& own, const Patch& test, const Patch& trial) {
    PairIntegrals<double> whole = own;
    const auto convert = [&](const Patch& patch, std::size_t first, std::size_t stride) {
        const auto converted = patch.in_triangle_hats(whole[first], whole[first + stride], whole[first + 2 * stride]);
        for (std::size_t hat = 0; hat < 3; ++hat)
            whole[first + hat * stride] = converted[hat];
    };
    for (const auto layer : {slot::single_layer, slot::double_layer}) {
        for (std::size_t a = 0; a < 3; ++a)
            convert(trial, layer(a, 0), 1);
        for (std::size_t b = 0; b < 3; ++b)
            convert(test, layer(0, b), 3);
    }
    convert(test, slot::adjoint(0), 1);
    return whole;
}

/// The orientation of a triangle, or of one in each lane.
template <class Real>
struct Frame {
    Vector3<Real> normal;
    std::array<Vector3<Real>, 3> curls;
};

/// What a pair adds to the rows of the test triangle's three corners.
template <class Real>
struct PairTerms {
    /// -K - alpha W, by trial corner and then by test corner.
    std::array<std::array<Complex<Real>, 3>, 3> matrix;
    /// alpha K' - S.
    std::array<Complex<Real>, 3> right_side;
};

/// Combines a pair's integrals, `scale` being the product of its two Jacobians and `alpha` the imaginary coupling.
/// The hypersingular operator is taken in its form integrated by parts (Maue), which needs G alone.
template <class Real>
PairTerms<Real> pair_terms(const PairIntegrals<Real>& integrals, const Frame<Real>& test, const Frame<Real>& trial,
                           const Real& scale, double k, double alpha) {
    PairTerms<Real> terms;
    Complex<Real> total{};
    for (std::size_t a = 0; a < 3; ++a) {
        const Complex<Real> single = integrals[slot::single_layer(a, 0)] + integrals[slot::single_layer(a, 1)] +
                                     integrals[slot::single_layer(a, 2)];
        terms.right_side[a] = (integrals[slot::adjoint(a)].times_j(alpha) - single) * scale;
        total += single;
    }
    const Real facing = dot(test.normal, trial.normal) * (k * k);
    for (std::size_t b = 0; b < 3; ++b) {
        for (std::size_t a = 0; a < 3; ++a) {
            const Complex<Real> hypersingular =
                total * dot(test.curls[a], trial.curls[b]) - integrals[slot::single_layer(a, b)] * facing;
            terms.matrix[b][a] = (integrals[slot::double_layer(a, b)] + hypersingular.times_j(alpha)) * -scale;
        }
    }
    return terms;
}

/// The integrals of two whole triangles, a being a corner of the test triangle and b one of the trial triangle: of G,
/// and of its derivatives along the trial and the test normal, each against both hat functions.
/// Taken the other way round, a pair has the same integrals of G, transposed, and its two derivatives trade places
/// (x - y changes sign, and so does the derivative along either normal): one set of kernel values serves both rows.
template <class Real>
struct MutualIntegrals {
    using Block = std::array<std::array<Complex<Real>, 3>, 3>;
    Block single;
    Block along_trial;
    Block along_test;

    /// The integrals against the test hat functions alone, taken from these in one lane.
    PairIntegrals<double> one_way(std::size_t lane) const {
        PairIntegrals<double> integrals;
        for (std::size_t a = 0; a < 3; ++a) {
            integrals[slot::adjoint(a)] = along_test[a][0][lane] + along_test[a][1][lane] + along_test[a][2][lane];
            for (std::size_t b = 0; b < 3; ++b) {
                integrals[slot::single_layer(a, b)] = single[a][b][lane];
                integrals[slot::double_layer(a, b)] = along_trial[a][b][lane];
            }
        }
        return integrals;
    }
};

/// What a pair of test triangles adds to the rows of each.
template <class Real>
struct MutualTerms {
    /// To the rows of the test triangle's corners, as `pair_terms` gives them.
    PairTerms<Real> forward;
    /// To the rows of the trial triangle's corners: `matrix[b][a]` in the row of trial corner b and the column of test
    /// corner a, and `right_side[b]`, which the test triangle's sources multiply.
    PairTerms<Real> reverse;
};

/// `pair_terms` both ways round.
template <class Real>
MutualTerms<Real> mutual_terms(const MutualIntegrals<Real>& integrals, const Frame<Real>& test,
                               const Frame<Real>& trial, const Real& scale, double k, double alpha) {
    MutualTerms<Real> terms;
    Complex<Real> total{};
    for (std::size_t a = 0; a < 3; ++a) {
        const auto& single = integrals.single[a];
        const auto& along_test = integrals.along_test[a];
        const Complex<Real> test_single = single[0] + single[1] + single[2];
        terms.forward.right_side[a] =
            ((along_test[0] + along_test[1] + along_test[2]).times_j(alpha) - test_single) * scale;
        total += test_single;
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const auto column = [&](const auto& block) { return block[0][b] + block[1][b] + block[2][b]; };
        terms.reverse.right_side[b] = (column(integrals.along_trial).times_j(alpha) - column(integrals.single)) * scale;
    }
    const Real facing = dot(test.normal, trial.normal) * (k * k);
    for (std::size_t b = 0; b < 3; ++b) {
        for (std::size_t a = 0; a < 3; ++a) {
            const Complex<Real> hypersingular =
                (total * dot(test.curls[a], trial.curls[b]) - integrals.single[a][b] * facing).times_j(alpha);
            terms.forward.matrix[b][a] = (integrals.along_trial[a][b] + hypersingular) * -scale;
            terms.reverse.matrix[b][a] = (integrals.along_test[a][b] + hypersingular) * -scale;
        }
    }
    return terms;
}

} // namespace korvel::bem
