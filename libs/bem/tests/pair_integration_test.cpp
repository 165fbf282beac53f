#include "bem/cpu/regular_pairs.h"

#include <gtest/gtest.h>

#include <bit>

namespace korvel::bem {
namespace {

using Lanes = Lanes2;

/// Two triangles a few diameters apart, tilted against each other, and the same two the other way round.
struct TwoTriangles {
    std::vector<TriangleRecord> records = triangle_records({{{0.0, 0.0, 0.0},
                                                             {0.011, 0.002, 0.001},
                                                             {0.003, 0.012, -0.002},
                                                             {0.05, 0.01, 0.02},
                                                             {0.052, 0.021, 0.017},
                                                             {0.041, 0.013, 0.031}},
                                                            {{0, 1, 2}, {3, 4, 5}}});

    PairLanes<Lanes> lanes(std::size_t x, std::size_t y) const {
        const auto spread = [](const auto& value) { return gather_points<Lanes>([&](std::size_t) { return value; }); };
        const auto corners = [&](const TriangleRecord& record) {
            return std::array{spread(record.corners[0]), spread(record.corners[1]), spread(record.corners[2])};
        };
        return {corners(records[x]), corners(records[y]), spread(records[x].normal), spread(records[y].normal)};
    }

    Frame<Lanes> frame(std::size_t triangle) const {
        const auto spread = [](const Vec3& value) { return gather_points<Lanes>([&](std::size_t) { return value; }); };
        const TriangleRecord& record = records[triangle];
        return {spread(record.normal), {spread(record.curls[0]), spread(record.curls[1]), spread(record.curls[2])}};
    }

    Lanes scale(std::size_t x, std::size_t y) const { return Lanes{} + records[x].jacobian * records[y].jacobian; }

    MutualTerms<Lanes> terms(std::size_t x, std::size_t y, const MutualIntegrals<Lanes>& integrals, double k) const {
        return mutual_terms(integrals, frame(x), frame(y), scale(x, y), k, 1.0 / k);
    }

    MutualTerms<Lanes> three_point(std::size_t x, std::size_t y, double k) const {
        return three_point_terms(lanes(x, y), frame(x), frame(y), scale(x, y), k, 1.0 / k);
    }
};

/// The largest difference between two sets of terms, over the largest term; `transposed` swaps the corners of the
/// expected matrix.
double relative_difference(const PairTerms<Lanes>& actual, const PairTerms<Lanes>& expected, bool transposed = false) {
    double largest = 0.0, worst = 0.0;
    const auto compare = [&](const Complex<Lanes>& a, const Complex<Lanes>& e) {
        largest = std::max({largest, std::abs(e.re[0]), std::abs(e.im[0])});
        worst = std::max({worst, std::abs(a.re[0] - e.re[0]), std::abs(a.im[0] - e.im[0])});
    };
    for (std::size_t b = 0; b < 3; ++b) {
        compare(actual.right_side[b], expected.right_side[b]);
        for (std::size_t a = 0; a < 3; ++a)
            compare(actual.matrix[b][a], transposed ? expected.matrix[a][b] : expected.matrix[b][a]);
    }
    return worst / largest;
}

TEST(PairIntegration, TheThreePointClosedFormIsTheTensorRule) {
    const TwoTriangles pair;
    for (const double k : {0.5, 36.0, 180.0}) {
        const auto closed = pair.three_point(0, 1, k);
        const auto tensor = pair.terms(0, 1, integrate_regular(three_point_rule(), pair.lanes(0, 1), k), k);
        EXPECT_LT(relative_difference(closed.forward, tensor.forward), 1e-14) << k;
        EXPECT_LT(relative_difference(closed.reverse, tensor.reverse), 1e-14) << k;
    }
}

// What a pair adds to the trial triangle's rows, with the trial corner b as row and the test corner a as column, is
// what the pair taken the other way round adds to its test rows.
TEST(PairIntegration, APairTakenTheOtherWayRoundGivesTheOtherRow) {
    const TwoTriangles pair;
    const double k = 40.0;
    for (const std::size_t level : {0, 2, 4}) {
        const RegularRule& rule = regular_rules()[level];
        const auto one_way = pair.terms(0, 1, integrate_regular(rule, pair.lanes(0, 1), k), k);
        const auto other_way = pair.terms(1, 0, integrate_regular(rule, pair.lanes(1, 0), k), k);
        EXPECT_LT(relative_difference(one_way.reverse, other_way.forward, true), 1e-13) << level;
        EXPECT_LT(relative_difference(other_way.reverse, one_way.forward, true), 1e-13) << level;
    }
    const auto one_way = pair.three_point(0, 1, k);
    const auto other_way = pair.three_point(1, 0, k);
    EXPECT_LT(relative_difference(one_way.reverse, other_way.forward, true), 1e-13);
}

// The batch takes its stages over all values at once, and must still give each value exactly as one at a time.
TEST(PairIntegration, TheKernelOfABatchIsTheKernelOfEachDifference) {
    const std::array<Vector3<Lanes>, 3> differences = {{{Lanes{0.01, -0.3}, Lanes{0.02, 0.1}, Lanes{-0.005, 0.2}},
                                                        {Lanes{1.5, 1e-4}, Lanes{-0.7, 2e-4}, Lanes{0.2, -3e-4}},
                                                        {Lanes{0.0, 0.04}, Lanes{0.0, -0.05}, Lanes{0.0, 0.06}}}};
    for (const double k : {0.5, 36.0, 180.0}) {
        const auto batch = green_batch(differences, k);
        for (std::size_t n = 0; n < differences.size(); ++n) {
            const Green<Lanes> alone = green(differences[n], k);
            for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane) {
                const auto same = [&](const Complex<Lanes>& a, const Complex<Lanes>& b) {
                    const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
                    return bits(a.re[lane]) == bits(b.re[lane]) && bits(a.im[lane]) == bits(b.im[lane]);
                };
                EXPECT_TRUE(same(batch[n].value, alone.value)) << k << " " << n << " " << lane;
                EXPECT_TRUE(same(batch[n].slope, alone.slope)) << k << " " << n << " " << lane;
            }
        }
    }
}

} // namespace
} // namespace korvel::bem
