#include "bem/rules.h"

#include "base/contract.h"

#include <cmath>
#include <numbers>

namespace korvel::bem {
namespace {

struct Legendre {
    double value;
    double slope;
};

Legendre legendre(std::size_t n, double x) {
    const auto degree = static_cast<double>(n);
    double previous = 1.0;
    double value = x;
    for (double m = 2.0; m <= degree; ++m) {
        const double next = ((2.0 * m - 1.0) * x * value - (m - 1.0) * previous) / m;
        previous = value;
        value = next;
    }
    return {value, degree * (x * value - previous) / (x * x - 1.0)};
}

/// The root of the Legendre polynomial that is `rank` places from the largest, by Newton's method.
double legendre_root(std::size_t n, std::size_t rank) {
    double x = std::cos(std::numbers::pi * (static_cast<double>(rank) + 0.75) / (static_cast<double>(n) + 0.5));
    for (int iteration = 0; iteration < 100; ++iteration) {
        const auto [value, slope] = legendre(n, x);
        x -= value / slope;
        if (std::abs(value / slope) < 1e-16)
            break;
    }
    return x;
}

RegularRule centroid_point(double weight) {
    return {{2.0 / 3.0, 1.0 / 3.0, weight}};
}

/// The three points that have the barycentric coordinate `a` twice.
RegularRule three_points(double a, double weight) {
    return {{2.0 * a, a, weight}, {1.0 - a, a, weight}, {1.0 - a, 1.0 - 2.0 * a, weight}};
}

/// The six points whose barycentric coordinates are `a`, `b` and `c` in some order.
RegularRule six_points(double a, double b, double c, double weight) {
    return {{1.0 - a, c, weight}, {1.0 - a, b, weight}, {1.0 - b, c, weight},
            {1.0 - b, a, weight}, {1.0 - c, b, weight}, {1.0 - c, a, weight}};
}

RegularRule operator+(RegularRule first, const RegularRule& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// One region of a paired rule at one point of the unit cube of four dimensions; `xi` is left out of all of it.
struct Region {
    std::array<double, 2> x;
    std::array<double, 2> y;
    double jacobian;

    Region swapped() const { return {y, x, jacobian}; }
};

/// Room for `count` points.
void resize(PointPairs& points, std::size_t count) {
    for (std::vector<double>* list : {&points.x_s, &points.x_t, &points.y_s, &points.y_t, &points.weights})
        list->resize(count);
}

void set_point(PointPairs& points, std::size_t index, const Region& region, double xi, double weight) {
    points.x_s[index] = xi * region.x[0];
    points.x_t[index] = xi * region.x[1];
    points.y_s[index] = xi * region.y[0];
    points.y_t[index] = xi * region.y[1];
    points.weights[index] = weight * region.jacobian;
}

/// The sheets of a rule whose regions are all linear in their first coordinate, and start from corner 1 or corner 2 of
/// both triangles when it is 0.
std::array<PointPairs, 2> sheets_of(const std::vector<LinePoint>& line, auto regions_at) {
    std::array<PointPairs, 2> sheets;
    for (const auto [eta2, w2] : line) {
        for (const auto [eta3, w3] : line) {
            const auto starts = regions_at(0.0, eta2, eta3);
            const auto ends = regions_at(1.0, eta2, eta3);
            for (std::size_t region = 0; region < ends.size(); ++region) {
                const Region& start = starts[region];
                const Region& end = ends[region];
                require(start.x == start.y && start.x[0] == 1.0 && (start.x[1] == 0.0 || start.x[1] == 1.0),
                        "a sheet starts from a corner of both triangles");
                const auto along = [](const std::array<double, 2>& to, const std::array<double, 2>& from) {
                    return std::array{to[0] - from[0], to[1] - from[1]};
                };
                PointPairs& of_corner = sheets[start.x[1] == 0.0 ? 0 : 1];
                resize(of_corner, of_corner.size() + 1);
                set_point(of_corner, of_corner.size() - 1, {along(end.x, start.x), along(end.y, start.y), end.jacobian},
                          1.0, w2 * w3);
            }
        }
    }
    return sheets;
}

PairedRule paired_rule(std::size_t n, auto regions_at) {
    const std::vector<LinePoint> line = gauss_legendre(n);
    PairedRule rule;
    rule.radii = line;
    // The largest rules have a hundred thousand points: sized once, they are written in place.
    const std::size_t ray_count = n * n * n * std::tuple_size_v<decltype(regions_at(0.0, 0.0, 0.0))>;
    resize(rule.rays, ray_count);
    resize(rule, n * ray_count);
    std::size_t ray = 0, point = 0;
    for (const auto [eta1, w1] : line)
        for (const auto [eta2, w2] : line)
            for (const auto [eta3, w3] : line)
                for (const Region& region : regions_at(eta1, eta2, eta3))
                    set_point(rule.rays, ray++, region, 1.0, w1 * w2 * w3);
    for (const auto [xi, w0] : line)
        for (const auto [eta1, w1] : line)
            for (const auto [eta2, w2] : line)
                for (const auto [eta3, w3] : line)
                    for (const Region& region : regions_at(eta1, eta2, eta3))
                        set_point(rule, point++, region, xi, w0 * w1 * w2 * w3 * xi * xi * xi);
    return rule;
}

} // namespace

std::vector<LinePoint> gauss_legendre(std::size_t n) {
    require(n > 0, "assertion failed: n > 0");
    std::vector<LinePoint> points(n);
    for (std::size_t rank = 0; 2 * rank < n; ++rank) {
        const double x = legendre_root(n, rank);
        const double slope = legendre(n, x).slope;
        const double weight = 1.0 / ((1.0 - x * x) * slope * slope);
        points[rank] = {(1.0 - x) / 2.0, weight};
        points[n - 1 - rank] = {(1.0 + x) / 2.0, weight};
    }
    return points;
}

RegularRule three_point_rule() {
    return three_points(1.0 / 6.0, 1.0 / 6.0);
}

RegularRule four_point_rule() {
    return centroid_point(-27.0 / 96.0) + three_points(0.2, 25.0 / 96.0);
}

RegularRule six_point_rule() {
    return three_points(0.4459484909159649, 0.11169079483900574) +
           three_points(0.09157621350977074, 0.054975871827660935);
}

RegularRule seven_point_rule() {
    const double root = std::sqrt(15.0);
    return centroid_point(9.0 / 80.0) + three_points((6.0 + root) / 21.0, (155.0 + root) / 2400.0) +
           three_points((6.0 - root) / 21.0, (155.0 - root) / 2400.0);
}

RegularRule twelve_point_rule() {
    return three_points(0.24928674517091043, 0.058393137863189684) +
           three_points(0.06308901449150223, 0.02542245318510341) +
           six_points(0.053145049844816945, 0.3103524510337844, 0.6365024991213987, 0.041425537809186785);
}

RegularRule collapsed_gauss_rule(std::size_t n) {
    const std::vector<LinePoint> line = gauss_legendre(n);
    RegularRule rule;
    for (const LinePoint& outer : line)
        for (const LinePoint& inner : line)
            rule.push_back({outer.node, outer.node * inner.node, outer.weight * inner.weight * outer.node});
    return rule;
}

const std::array<RegularRule, regular_rule_count>& regular_rules() {
    static const std::array rules = {centroid_point(0.5),      three_point_rule(),      seven_point_rule(),
                                     twelve_point_rule(),      collapsed_gauss_rule(6), collapsed_gauss_rule(8),
                                     collapsed_gauss_rule(10), collapsed_gauss_rule(12)};
    return rules;
}

PairedRule identical_rule(std::size_t n) {
    const auto regions_at = [](double a, double b, double c) {
        const double jacobian = a * a * b;
        const Region first{{1.0, 1.0 - a + a * b}, {1.0 - a * b * c, 1.0 - a}, jacobian};
        const Region second{{1.0, a * (1.0 - b + b * c)}, {1.0 - a * b, a * (1.0 - b)}, jacobian};
        const Region third{{1.0 - a * b * c, a * (1.0 - b * c)}, {1.0, a * (1.0 - b)}, jacobian};
        return std::array{first, first.swapped(), second, second.swapped(), third, third.swapped()};
    };
    PairedRule rule = paired_rule(n, regions_at);
    // Every region starts from corner 1 or 2 on both triangles when a is 0, and its Jacobian is a^2 times that at a
    // = 1.
    rule.sheets = sheets_of(rule.radii, regions_at);
    return rule;
}

PairedRule common_edge_rule(std::size_t n) {
    const auto regions_at = [](double a, double b, double c) {
        const double jacobian = a * a * b;
        const Region second{{1.0, a}, {1.0 - a * b * c, a * b * (1.0 - c)}, jacobian};
        return std::array{Region{{1.0, a * c}, {1.0 - a * b, a * (1.0 - b)}, a * a}, second,
                          Region{{1.0 - a * b, a * (1.0 - b)}, {1.0, a * b * c}, jacobian}, second.swapped(),
                          Region{{1.0 - a * b * c, a * (1.0 - b * c)}, {1.0, a * b}, jacobian}};
    };
    PairedRule rule = paired_rule(n, regions_at);
    // Every region starts from corner 1 on both triangles when a is 0, and its Jacobian is a^2 times that at a = 1.
    rule.sheets = sheets_of(rule.radii, regions_at);
    return rule;
}

PairedRule common_vertex_rule(std::size_t n) {
    return paired_rule(n, [](double a, double b, double c) {
        const Region first{{1.0, a}, {b, b * c}, b};
        return std::array{first, first.swapped()};
    });
}

} // namespace korvel::bem
