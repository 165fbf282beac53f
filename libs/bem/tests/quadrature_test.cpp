#include "bem/cpu/touching.h"
#include "bem/tests/support/bodies.h"

#include <gmock/gmock.h>

#include <set>

namespace korvel::bem {
namespace {

using testing::ElementsAre;

/// The integral of s^i t^j over the reference triangle.
double monomial_integral(int i, int j) {
    return 1.0 / ((j + 1) * (i + j + 2));
}

TEST(Rules, RegularOnesAreExactUpToTheirDegree) {
    const std::pair<RegularRule, int> rules[] = {
        {regular_rules()[0], 1}, {three_point_rule(), 2},  {four_point_rule(), 3},   {six_point_rule(), 4},
        {seven_point_rule(), 5}, {twelve_point_rule(), 6}, {regular_rules()[4], 10}, {regular_rules()[7], 22}};
    for (const auto& [rule, degree] : rules) {
        for (int i = 0; i <= degree; ++i) {
            double sum = 0.0;
            for (const RulePoint& point : rule)
                sum += point.weight * std::pow(point.s, i) * std::pow(point.t, degree - i);
            EXPECT_NEAR(sum, monomial_integral(i, degree - i), 1e-15) << rule.size() << " points";
        }
    }
}

TEST(Rules, PairedOnesCoverBothTrianglesOnce) {
    for (const PairedRule& rule : {identical_rule(6), common_edge_rule(6), common_vertex_rule(5)}) {
        double sum = 0.0;
        for (std::size_t i = 0; i < rule.size(); ++i)
            sum += rule.weights[i] * rule.x_s[i] * rule.x_t[i] * rule.x_t[i] * rule.y_s[i] * rule.y_t[i];
        EXPECT_NEAR(sum, monomial_integral(1, 2) * monomial_integral(1, 1), 1e-15) << rule.size() << " points";
    }
}

TEST(Rules, PairedOnesArePointsOnRaysFromTheSharedCorner) {
    for (const PairedRule& rule : {identical_rule(6), common_edge_rule(6), common_vertex_rule(5), common_edge_rule(12),
                                   common_vertex_rule(10)}) {
        const std::size_t ray_count = rule.rays.size();
        ASSERT_EQ(rule.size(), rule.radii.size() * ray_count);
        for (std::size_t point = 0; point < rule.size(); ++point) {
            const auto [xi, radial_weight] = rule.radii[point / ray_count];
            const std::size_t ray = point % ray_count;
            ASSERT_EQ(rule.x_s[point], xi * rule.rays.x_s[ray]) << point;
            ASSERT_EQ(rule.x_t[point], xi * rule.rays.x_t[ray]) << point;
            ASSERT_EQ(rule.y_s[point], xi * rule.rays.y_s[ray]) << point;
            ASSERT_EQ(rule.y_t[point], xi * rule.rays.y_t[ray]) << point;
            ASSERT_NEAR(rule.weights[point], radial_weight * xi * xi * xi * rule.rays.weights[ray],
                        1e-15 * rule.weights[point])
                << point;
        }
    }
}

TEST(Rules, TheSheetsOfARuleHoldItsPoints) {
    // A polynomial that tells the two triangles, and the two coordinates, apart.
    const auto integrand = [](double x_s, double x_t, double y_s, double y_t) {
        return x_s * x_s * x_t * y_s * y_t * y_t * y_t + 0.3 * x_t + 0.7 * y_s * x_s * x_s * x_s + x_t * y_t;
    };
    for (const PairedRule& rule : {identical_rule(6), common_edge_rule(6), common_edge_rule(12)}) {
        double by_points = 0.0;
        for (std::size_t point = 0; point < rule.size(); ++point)
            by_points +=
                rule.weights[point] * integrand(rule.x_s[point], rule.x_t[point], rule.y_s[point], rule.y_t[point]);
        double by_sheets = 0.0;
        std::size_t sheet_count = 0;
        for (std::size_t start = 1; start <= 2; ++start) {
            const PointPairs& sheets = rule.sheets[start - 1];
            const double start_t = start == 1 ? 0.0 : 1.0;
            sheet_count += sheets.size();
            for (const auto [xi, xi_weight] : rule.radii)
                for (const auto [eta, eta_weight] : rule.radii)
                    for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet)
                        by_sheets +=
                            xi_weight * eta_weight * xi * xi * xi * eta * eta * sheets.weights[sheet] *
                            integrand(xi * (1.0 + eta * sheets.x_s[sheet]), xi * (start_t + eta * sheets.x_t[sheet]),
                                      xi * (1.0 + eta * sheets.y_s[sheet]), xi * (start_t + eta * sheets.y_t[sheet]));
        }
        EXPECT_EQ(sheet_count * rule.radii.size() * rule.radii.size(), rule.size());
        EXPECT_NEAR(by_sheets, by_points, 1e-14 * by_points) << rule.size() << " points";
    }
    EXPECT_EQ(common_vertex_rule(5).sheets[0].size() + common_vertex_rule(5).sheets[1].size(), 0u);
}

TEST(Ladder, StepsStrictlyAtItsBounds) {
    QuadratureOptions options;
    EXPECT_EQ(options.rule_for(2.49, 1.0), 2U);
    EXPECT_EQ(options.rule_for(2.5, 1.0), 1U);
    EXPECT_EQ(options.rule_for(24.0, 1.01), 1U);
    EXPECT_EQ(options.rule_for(NAN, 4.01), 2U);
    options.boost = 9;
    EXPECT_EQ(options.rule_for(1.0, 0.0), 7U);
}

// The rules of a whole row are chosen a vector of triangles at a time: they must be those of each pair, also where a
// spacing or a k h falls exactly on a bound, and for triangles of no size.
TEST(Ladder, ARowsRulesAreThoseOfEachPair) {
    Mesh mesh = box({0.2, 0.1, 0.1}, 3);
    const std::size_t point = mesh.vertices.size();
    mesh.vertices.push_back({0.3, 0.0, 0.0});
    mesh.triangles.insert(mesh.triangles.end(), 2, {point, point, point});
    QuadratureTables tables(mesh, {});
    const std::vector<TriangleRecord>& records = tables.triangles;
    const double k = 20.0;
    const Spacing near = spacing_of(records[0], records[7]), far = spacing_of(records[3], records[40]);

    QuadratureOptions on_bounds;
    on_bounds.ladder[1].bound = near.ratio;
    on_bounds.ladder[3].bound = far.ratio;
    on_bounds.kh0 = k * near.h;
    on_bounds.far = 3;
    QuadratureOptions boosted;
    boosted.boost = 6;
    for (const QuadratureOptions& options : {QuadratureOptions{}, on_bounds, boosted}) {
        tables.options = options;
        for (const double wavenumber : {0.5, k, 400.0}) {
            for (std::size_t x = 0; x < records.size(); ++x) {
                std::vector<std::uint8_t> rules(records.size() - x - 1);
                tables.find_later_rules(x, wavenumber, rules);
                for (std::size_t y = x + 1; y < records.size(); ++y) {
                    const Spacing spacing = spacing_of(records[x], records[y]);
                    ASSERT_EQ(rules[y - x - 1], options.rule_for(spacing.ratio, wavenumber * spacing.h))
                        << x << " " << y << " at k " << wavenumber;
                }
            }
        }
    }
}

TEST(Touch, BringsSharedVerticesToTheFront) {
    const PairTouch edge = classify_touch(0, 1, {0, 1, 2}, {2, 1, 3});
    EXPECT_THAT(edge, testing::FieldsAre(ElementsAre(1, 2, 0), TouchKind::CommonEdge, ElementsAre(1, 0, 2)));
    const PairTouch vertex = classify_touch(0, 1, {0, 1, 2}, {7, 0, 9});
    EXPECT_THAT(vertex, testing::FieldsAre(ElementsAre(0, 1, 2), TouchKind::CommonVertex, ElementsAre(1, 2, 0)));
    EXPECT_THAT(
        [] {
            classify_touch(0, 1, {0, 1, 2}, {2, 0, 1});
        },
        testing::ThrowsMessage<ContractViolation>(testing::HasSubstr("0 and 1 have the same three vertices")));
}

TEST(Touch, ATriangleWithItselfMatchesTheClosedForm) {
    const Mesh equilateral{{{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}}, {{0, 1, 2}}};
    const PairIntegrals<double> integrals = integrate_touching({equilateral, {}}, 0, 0, 0.0);
    double total = 0.0;
    for (const Complex<double>& integral : integrals)
        total += integral.re;
    // The double integral of 1 / r over an equilateral triangle of side 1 is 3/4 ln 3; its Jacobian squared is 3/4.
    EXPECT_NEAR(total / inverse_four_pi, std::log(3.0), 1e-4);
}

TEST(Touch, TheSeriesOfEveryTouchingPairMatchesItsDirectIntegral) {
    // Flat and bent pairs, sharing a vertex, an edge or all three, across the series' wavenumbers; the sheared box
    // has folds sharp enough for the rules of high order, and lies far from the origin.
    Mesh wedge = box({0.2, 0.1, 0.1}, 3);
    for (Vec3& vertex : wedge.vertices)
        vertex.x += 1.3 * vertex.y + 100.0;
    // With the share of their triangles that are tested, as in a mesh folded by its symmetry, and the number of rules
    // that their pairs use.
    struct Case {
        Mesh mesh;
        double tested;
        std::size_t rule_count;
    };
    const Case cases[] = {
        {sphere(0.1, Solid::Icosahedron, 2), 1.0, 3}, {sphere(0.1, Solid::Icosahedron, 2), 0.5, 3}, {wedge, 1.0, 5}};
    for (const auto& [mesh, tested, rule_count] : cases) {
        const QuadratureTables tables(mesh, {});
        const auto test_count = static_cast<std::size_t>(tested * static_cast<double>(mesh.triangles.size()));
        const Grouping touching = touching_lists(mesh, test_count);
        const double k_max = wavenumber(1000.0);
        const std::optional<TouchingSeries> series = TouchingSeries::build(tables, touching, k_max).value();
        ASSERT_TRUE(series);
        std::set<PairedKind> kinds;
        for (const double k : {0.0, 0.3 * k_max, k_max})
            for (std::size_t x = 0; x < touching.size(); ++x)
                for (std::size_t index = touching.offsets[x]; index < touching.offsets[x + 1]; ++index) {
                    const std::size_t y = touching.members[index];
                    kinds.insert(tables.touching_leaf(x, y)->kind);
                    const PairIntegrals<double> direct = integrate_touching(tables, x, y, k);
                    const PairIntegrals<double> expanded = series->values_at(index, k);
                    for (std::size_t slot = 0; slot < slot::count; ++slot) {
                        const double scale =
                            std::hypot(direct[slot].re, direct[slot].im) + 1e-12 * std::abs(direct[0].re);
                        ASSERT_NEAR(expanded[slot].re, direct[slot].re, 1e-11 * scale) << x << ", pair " << index;
                        ASSERT_NEAR(expanded[slot].im, direct[slot].im, 1e-11 * scale) << x << ", pair " << index;
                    }
                }
        EXPECT_EQ(kinds.size(), rule_count);
    }
}

TEST(Kernel, SineAndCosineAreAccurateInEveryQuadrant) {
    for (double angle = 0.0; angle < 5000.0; angle += 0.7317) {
        const Complex<Lanes2> turned = sin_cos(Lanes2{angle, -angle});
        ASSERT_NEAR(turned.re[0], std::cos(angle), 3e-16);
        ASSERT_NEAR(turned.im[0], std::sin(angle), 3e-16);
        ASSERT_NEAR(turned.im[1], -std::sin(angle), 3e-16);
    }
}

TEST(Symmetry, AMeshThatIsNotItsPartsImagesIsRefused) {
    const Mesh mesh{std::vector<Vec3>(6), {{0, 1, 2}, {0, 2, 3}, {4, 1, 2}, {4, 2, 5}}};
    EXPECT_THAT(fold_mesh(mesh, 2, {0, 1, 2, 3, 0, 3}).value().vertex_images.members, ElementsAre(0, 4, 1, 2, 3, 5));
    EXPECT_EQ(fold_mesh(mesh, 3, {0, 1, 2, 3, 0, 3}).error(),
              "4 triangles and 6 vertices are not images of 3 triangles");
    EXPECT_EQ(fold_mesh(mesh, 2, {0, 1, 1, 3, 0, 3}).error(), "vertex 2 is not the part's or an image of one");
    EXPECT_EQ(fold_mesh(mesh, 2, {0, 1, 2, 3, 3, 3}).error(), "triangle 2 is not an image of the part's");
}

} // namespace
} // namespace korvel::bem
