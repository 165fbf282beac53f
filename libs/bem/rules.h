#pragma once

#include <array>
#include <span>
#include <vector>

// Quadrature on the reference triangle 0 <= t <= s <= 1, whose area is 1/2.

namespace korvel::bem {

/// The barycentric coordinates of a reference point: the values of the three hat functions there.
template <class Real>
std::array<Real, 3> hats_at(const Real& s, const Real& t) {
    return {1.0 - s, s - t, t};
}

/// The point that has these barycentric coordinates between three corners.
template <class Point, class Real>
Point blend(const std::array<Point, 3>& corners, const std::array<Real, 3>& hats) {
    return corners[0] * hats[0] + corners[1] * hats[1] + corners[2] * hats[2];
}

/// A node on [0, 1] and its weight.
struct LinePoint {
    double node;
    double weight;
};

/// The Gauss-Legendre rule of `n` points on [0, 1], in ascending order.
std::vector<LinePoint> gauss_legendre(std::size_t n);

/// A point of a rule on one triangle.
struct RulePoint {
    double s;
    double t;
    double weight;
};

/// A rule for smooth integrands on one triangle.
using RegularRule = std::vector<RulePoint>;

/// Degree 2.
RegularRule three_point_rule();
/// Degree 3, with one negative weight (Strang and Fix).
RegularRule four_point_rule();
/// Degree 4 (Dunavant).
RegularRule six_point_rule();
/// Degree 5 (Radon).
RegularRule seven_point_rule();
/// Degree 6 (Dunavant).
RegularRule twelve_point_rule();
/// The square Gauss-Legendre rule of `n` by `n` points, collapsed onto the triangle (Duffy).
RegularRule collapsed_gauss_rule(std::size_t n);

inline constexpr std::size_t regular_rule_count = 8;

/// The rungs of the ladder: rules of 1, 3, 7, 12, 36, 64, 100 and 144 points.
const std::array<RegularRule, regular_rule_count>& regular_rules();

/// Points of two triangles taken together: point i lies at (`x_s[i]`, `x_t[i]`) on the test triangle and at
/// (`y_s[i]`, `y_t[i]`) on the trial triangle.
struct PointPairs {
    std::vector<double> x_s, x_t, y_s, y_t, weights;

    std::size_t size() const { return weights.size(); }
};

/// A rule for two triangles that touch, whose weights cancel the kernel's singularity (Sauter and Schwab).
/// Its points lie on rays from the shared corner: point i r + j, r being the number of rays, is `radii[i].node` times
/// the point of ray j, and its weight is the product of `radii[i].weight`, the cube of that node and the ray's weight.
/// Along a ray the distance between the two points grows in proportion, which lets integrands of powers of the
/// distance be summed over the radius once for all pairs.
///
/// The rules of a common edge and of a triangle with itself also have sheets, on which the distance grows with both the
/// radius and the first coordinate inward from corner c = 1 or 2 (where both points start): point (i n + j) s + q of
/// the sheets that start there, s being their number and n that of the radii, is xi (c + eta d) for
/// xi = `radii[i].node`, eta = `radii[j].node` and d the point of sheet q, on both triangles; its weight is the product
/// of the two radii's weights, xi^3, eta^2 and the sheet's weight. `sheets[c - 1]` holds those that start at corner c.
struct PairedRule : PointPairs {
    std::vector<LinePoint> radii;
    PointPairs rays;
    std::array<PointPairs, 2> sheets;
};

/// For a triangle with itself: 6 n^4 points.
PairedRule identical_rule(std::size_t n);
/// For triangles that share the edge from corner 0 to corner 1: 5 n^4 points.
PairedRule common_edge_rule(std::size_t n);
/// For triangles that share corner 0: 2 n^4 points.
PairedRule common_vertex_rule(std::size_t n);

} // namespace korvel::bem
