#pragma once

#include "base/contract.h"
#include "bem/cpu/pair_integrals.h"

// The regular rules on two triangles, or patches, that do not touch, a vector of pairs at a time.

namespace korvel::bem {

/// A pair of patches in each lane.
template <class Lanes>
struct PairLanes {
    std::array<Vector3<Lanes>, 3> test;
    std::array<Vector3<Lanes>, 3> trial;
    Vector3<Lanes> test_normal;
    Vector3<Lanes> trial_normal;
};

/// The kernel values at one test point and one trial point.
template <class Lanes>
struct KernelValues {
    Complex<Lanes> value;
    Complex<Lanes> along_trial;
    Complex<Lanes> along_test;
};

template <class Lanes>
KernelValues<Lanes> kernel_between(const Vector3<Lanes>& test_point, const Vector3<Lanes>& trial_point,
                                   const PairLanes<Lanes>& pair, double k) {
    const Vector3<Lanes> difference = test_point - trial_point;
    const Green<Lanes> kernel = green(difference, k);
    return {kernel.value, kernel.slope * dot(difference, pair.trial_normal),
            kernel.slope * -dot(difference, pair.test_normal)};
}

/// The most points of a regular rule on one triangle.
inline constexpr std::size_t most_rule_points = 144;

/// The tensor product of a regular rule with itself: what each test point sees of the trial hat functions, and then
/// those sums spread over the test hat functions.
template <class Lanes>
MutualIntegrals<Lanes> integrate_regular(const RegularRule& rule, const PairLanes<Lanes>& pair, double k) {
    const std::size_t size = rule.size();
    require(size <= most_rule_points, "a regular rule of at most 144 points");
    // By coordinate, left unset beyond the rule's size.
    std::array<Lanes, most_rule_points> trial_x, trial_y, trial_z;
    for (std::size_t j = 0; j < size; ++j) {
        const Vector3<Lanes> point = blend(pair.trial, hats_at(rule[j].s, rule[j].t));
        trial_x[j] = point.x;
        trial_y[j] = point.y;
        trial_z[j] = point.z;
    }

    MutualIntegrals<Lanes> integrals{};
    std::array<KernelValues<Lanes>, most_rule_points> kernels;
    for (const RulePoint& outer : rule) {
        const auto test_hats = hats_at(outer.s, outer.t);
        const Vector3<Lanes> test_point = blend(pair.test, test_hats);
        // The kernel values at every trial point first, then their sums: both at once did not fit in registers.
        for (std::size_t j = 0; j < size; ++j)
            kernels[j] = kernel_between(test_point, {trial_x[j], trial_y[j], trial_z[j]}, pair, k);
        std::array<KernelValues<Lanes>, 3> seen{};
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b) {
            for (std::size_t j = 0; j < size; ++j) {
                const double weight = rule[j].weight * hats_at(rule[j].s, rule[j].t)[b];
                seen[b].value += kernels[j].value * weight;
                seen[b].along_trial += kernels[j].along_trial * weight;
                seen[b].along_test += kernels[j].along_test * weight;
            }
        }
        for (std::size_t a = 0; a < 3; ++a) {
            const double weight = outer.weight * test_hats[a];
#pragma GCC unroll 3
            for (std::size_t b = 0; b < 3; ++b) {
                integrals.single[a][b] += seen[b].value * weight;
                integrals.along_trial[a][b] += seen[b].along_trial * weight;
                integrals.along_test[a][b] += seen[b].along_test * weight;
            }
        }
    }
    return integrals;
}

/// What two whole triangles add to the rows of both by the three-point rule, in closed form: `mutual_terms` of its
/// integrals. The rule's points have the weight 1/6, and the hat values 2/3 at their own corner and 1/6 at the two
/// others: point a of a triangle lies at (P0 + P1 + P2)/6 + Pa/2, and every weighted sum of the 3 × 3 kernel values
/// K_ij comes from their row sums R_a, column sums Q_b and total T:
///     sum over i and j of w_i w_j λa(x_i) λb(y_j) K_ij = (T/36 + (R_a + Q_b)/12 + K_ab/4) / 36.
/// So the terms are formed from the kernel values, with no sums over the points for each hat function.
template <class Lanes>
MutualTerms<Lanes> three_point_terms(const PairLanes<Lanes>& pair, const Frame<Lanes>& test, const Frame<Lanes>& trial,
                                     const Lanes& scale, double k, double alpha) {
    const auto points_of = [](const std::array<Vector3<Lanes>, 3>& corners) {
        const Vector3<Lanes> middle = (corners[0] + corners[1] + corners[2]) * (1.0 / 6.0);
        return std::array{middle + corners[0] * 0.5, middle + corners[1] * 0.5, middle + corners[2] * 0.5};
    };
    const auto test_points = points_of(pair.test), trial_points = points_of(pair.trial);
    // The kernel values come first and on their own: formed beside all the sums below, they left no registers free.
    // Made whole, not filled in: a point's coordinates start at zero, which an array of them would first be set to.
    const auto differences = [&]<std::size_t... Pair>(std::index_sequence<Pair...>) {
        return std::array{(test_points[Pair / 3] - trial_points[Pair % 3])...};
    }
    (std::make_index_sequence<9>());
    const std::array<Green<Lanes>, 9> greens = green_batch(differences, k);
    std::array<std::array<KernelValues<Lanes>, 3>, 3> kernels;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const Vector3<Lanes>& difference = differences[3 * i + j];
            const Green<Lanes>& kernel = greens[3 * i + j];
            kernels[i][j] = {kernel.value, kernel.slope * dot(difference, pair.trial_normal),
                             kernel.slope * -dot(difference, pair.test_normal)};
        }
    }

    // A's kernels each way: the double layer, and the part of alpha W that the hat functions weight.
    using Block = std::array<std::array<Complex<Lanes>, 3>, 3>;
    Block forward, reverse;
    const Lanes facing = dot(test.normal, trial.normal) * (k * k * alpha);
#pragma GCC unroll 3
    for (std::size_t i = 0; i < 3; ++i) {
#pragma GCC unroll 3
        for (std::size_t j = 0; j < 3; ++j) {
            const Complex<Lanes> hypersingular = kernels[i][j].value.times_j(facing);
            forward[i][j] = kernels[i][j].along_trial - hypersingular;
            reverse[i][j] = kernels[i][j].along_test - hypersingular;
        }
    }
    // The sums of a kernel by test point (its rows R_a) and by trial point (its columns Q_b).
    struct Sums {
        std::array<Complex<Lanes>, 3> rows, columns;
    };
    const auto sums_of = [](const auto& kernel_at) {
        Sums sums;
#pragma GCC unroll 3
        for (std::size_t n = 0; n < 3; ++n) {
            sums.rows[n] = kernel_at(n, 0) + kernel_at(n, 1) + kernel_at(n, 2);
            sums.columns[n] = kernel_at(0, n) + kernel_at(1, n) + kernel_at(2, n);
        }
        return sums;
    };
    const Sums of_value = sums_of([&](std::size_t i, std::size_t j) { return kernels[i][j].value; });
    const Complex<Lanes> total = of_value.rows[0] + of_value.rows[1] + of_value.rows[2];

    std::array<std::array<Lanes, 3>, 3> curls;
#pragma GCC unroll 3
    for (std::size_t a = 0; a < 3; ++a)
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b)
            curls[a][b] = dot(test.curls[a], trial.curls[b]);
    // The curls' part of alpha W takes the integral of G, total / 36; both rows get it.
    const Complex<Lanes> curl_factor = (total * (scale * (-1.0 / 36.0))).times_j(alpha);
    Block by_curls;
#pragma GCC unroll 3
    for (std::size_t a = 0; a < 3; ++a)
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b)
            by_curls[a][b] = curl_factor * curls[a][b];
    const Lanes of_total = scale * (-1.0 / 1296.0), of_line = scale * (-1.0 / 432.0), of_entry = scale * (-1.0 / 144.0);
    const auto to_matrix = [&](const Block& kernel, auto& matrix) {
        const Sums sums = sums_of([&](std::size_t i, std::size_t j) { return kernel[i][j]; });
        const Complex<Lanes> of_all = (sums.rows[0] + sums.rows[1] + sums.rows[2]) * of_total;
        std::array<Complex<Lanes>, 3> of_column;
#pragma GCC unroll 3
        for (std::size_t b = 0; b < 3; ++b)
            of_column[b] = sums.columns[b] * of_line;
#pragma GCC unroll 3
        for (std::size_t a = 0; a < 3; ++a) {
            const Complex<Lanes> of_row = of_all + sums.rows[a] * of_line;
#pragma GCC unroll 3
            for (std::size_t b = 0; b < 3; ++b)
                matrix[b][a] = of_row + of_column[b] + kernel[a][b] * of_entry + by_curls[a][b];
        }
    };
    // R's kernels, alpha K' - S, by test point and by trial point, from the sums of the kernels: the trial hat
    // functions sum to 1, and so (T/6 + R_a/2) / 36.
    const auto to_right_side = [&](const std::array<Complex<Lanes>, 3>& derivatives,
                                   const std::array<Complex<Lanes>, 3>& values, auto& right_side) {
        std::array<Complex<Lanes>, 3> sums;
#pragma GCC unroll 3
        for (std::size_t n = 0; n < 3; ++n)
            sums[n] = derivatives[n].times_j(alpha) - values[n];
        const Complex<Lanes> of_all = (sums[0] + sums[1] + sums[2]) * (scale * (1.0 / 216.0));
#pragma GCC unroll 3
        for (std::size_t a = 0; a < 3; ++a)
            right_side[a] = of_all + sums[a] * (scale * (1.0 / 72.0));
    };
    MutualTerms<Lanes> terms;
    to_matrix(forward, terms.forward.matrix);
    to_matrix(reverse, terms.reverse.matrix);
    to_right_side(sums_of([&](std::size_t i, std::size_t j) { return kernels[i][j].along_test; }).rows, of_value.rows,
                  terms.forward.right_side);
    to_right_side(sums_of([&](std::size_t i, std::size_t j) { return kernels[i][j].along_trial; }).columns,
                  of_value.columns, terms.reverse.right_side);
    return terms;
}

} // namespace korvel::bem
