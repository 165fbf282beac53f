#include "mesh/tests/mesh_checks.h"
#include "mesh/tests/support/formula_sections.h"
#include "mesh/waveguide/section.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

double value_of(std::string_view text, double p = 0.0) {
    return Expression::parse(text).value().eval(p);
}

std::string error_of(std::string_view text) {
    const auto parsed = Expression::parse(text);
    return parsed ? "" : parsed.error();
}

TEST(Expression, ReadsAndEvaluatesFormulas) {
    for (const auto& [text, p, expected] : {std::tuple{"2 + 3 * 4^2", 0.0, 50.0},
                                            {"-2^2", 0.0, -4.0},
                                            {"2^3^2", 0.0, 512.0},
                                            {"(1 + p) / 2", 3.0, 2.0},
                                            {"atan2(1, 1) * 4", 0.0, std::numbers::pi},
                                            {"pow(p, -2)", 2.0, 0.25},
                                            {"0^-1", 0.0, infinity},
                                            {"2^0.5", 0.0, std::sqrt(2.0)},
                                            {"min(0/0, 3)", 0.0, 3.0},
                                            {"max(-1)", 0.0, -1.0},
                                            {"min(0/0)", 0.0, infinity},
                                            {"round(-2.5) + floor(1.5) + ceil(1.2)", 0.0, 0.0},
                                            {"sign(-3) + log2(8) + log10(100) + ln(exp(1))", 0.0, 5.0},
                                            {"1.5e2 + .5", 0.0, 150.5}})
        EXPECT_EQ(value_of(text, p), expected) << text;
    EXPECT_FALSE(std::signbit(value_of("sign(-0)")));
    EXPECT_TRUE(std::isnan(value_of("sign(0/0)")));
    EXPECT_TRUE(std::isnan(value_of("a + 1")));

    const Expression named = Expression::parse("b * a + sin(a) + p").value();
    EXPECT_THAT(named.names_without_value(), testing::ElementsAre("a", "b"));
    EXPECT_TRUE(named.uses_p());
    EXPECT_FALSE(Expression::parse("cos(pi)").value().uses_p());
}

TEST(Expression, RefusesWhatItCannotRead) {
    const std::string deep(150, '(');
    std::string chain = "1";
    for (int k = 0; k < 100'000; ++k)
        chain += "+1";
    for (const auto& [text, error] : {std::pair<std::string, std::string>{"2 +", "the formula ends too soon"},
                                      {"2 $ 3", "the formula cannot read '$' at position 3"},
                                      {"foo(p)", "the formula calls 'foo', which is no function"},
                                      {"atan2(p)", "'atan2' takes 2 arguments"},
                                      {"(p", "the formula ends too soon"},
                                      {deep + "p", "the formula nests too deeply"},
                                      {chain, "the formula nests too deeply"}})
        EXPECT_EQ(error_of(text), error) << text.substr(0, 20);
}

TEST(Section, ShapesStretchToTheMeridians) {
    const double r1 = 0.06, r2 = 0.03;
    const std::vector<Section::Shape> round_shapes{Section::Ellipse{}, Section::Superellipse{2.0},
                                                   Section::Superformula{4, 2, 2, 2}, fixtures::formula_section("1")};
    for (const Section::Shape& round : round_shapes)
        for (const double angle : {0.0, 0.3, 1.2, 2.0, -2.5})
            EXPECT_NEAR(Section{round}.stretched_radius(r1, r2, angle), ellipse_radius(r1, r2, angle), 1e-15);
    // A superellipse of exponent 4 reaches 2^(1/4) times its radius at 45°.
    EXPECT_NEAR(Section{Section::Superellipse{4.0}}.stretched_radius(1, 1, half_turn / 4), std::pow(2.0, 0.25), 1e-14);
}

TEST(Section, BlendsSmoothlyFromOneToTheNext) {
    const std::vector<Section> sections{{Section::Superellipse{4.0}, 0.5}, {Section::Ellipse{}, 1.0}};
    const auto base = [](double) { return 2.0; };
    const double square = sections[0].stretched_radius(1, 1, half_turn / 4);
    EXPECT_EQ(blend_sections({}, 0.3, base, 1, 1, 0.7), 2.0);
    EXPECT_EQ(blend_sections(sections, 0.0, base, 1, 1, half_turn / 4), 2.0);
    EXPECT_NEAR(blend_sections(sections, 0.25, base, 1, 1, half_turn / 4), (2.0 + square) / 2, 1e-15);
    EXPECT_EQ(blend_sections(sections, 0.5, base, 1, 1, half_turn / 4), square);
    EXPECT_EQ(blend_sections(sections, 1.0, base, 1, 1, half_turn / 4), 1.0);
}

TEST(Section, ChecksSayWhatIsWrong) {
    const auto check = [](std::vector<Section> sections) {
        const Status valid = check_sections(sections);
        return valid ? std::string() : valid.error();
    };
    EXPECT_EQ(check({{Section::Ellipse{}, 0.5}, {fixtures::formula_section("cos(p) + 0.5", 0), 1.0}}), "");
    EXPECT_EQ(check({{Section::Ellipse{}, 0.5}, {fixtures::formula_section("cos(p) + 0.5", 1), 1.0}}),
              "section profile 2: the section is not positive at 121.0° (-0.015038074910054267)");
    EXPECT_EQ(check({{Section::Ellipse{}, 0.0}}), "section profile 1: its place must be past the throat and the "
                                                  "profile before, and no further than the mouth");
    EXPECT_EQ(check({{Section::Ellipse{}, 0.5}, {Section::Ellipse{}, 0.5}}),
              "section profile 2: its place must be past the throat and the profile before, and no further than the "
              "mouth");
    EXPECT_EQ(check({{Section::Superellipse{0.0}, 1.0}}),
              "section profile 1: a superellipse's exponent must be positive");
    EXPECT_EQ(check({{Section::Superformula{4, 0, 2, 2}, 1.0}}),
              "section profile 1: a superformula's numbers must be finite, n1 not zero");
    EXPECT_EQ(check({{fixtures::formula_section("p +"), 1.0}}), "section profile 1: p +: the formula ends too soon");
    // With six lobes of different exponents the superformula needs the whole turn, where it has no value at 90°.
    EXPECT_EQ(check({{Section::Superformula{6, 1, 1, 2}, 1.0}}), "");
}

TEST(Section, ReshapesAWaveguidesMouth) {
    const TwoProfiles cone{
        {{0, 0.0125}, {0.06, 0.08}}, {{0, 0.0125}, {0.06, 0.08}}, {{Section::Superellipse{4.0}, 1.0}}};
    const Element mouth{Waveguide{.profile = cone, .symmetry = Symmetry::FirstQuadrant}, 0, 0.25};
    EXPECT_NEAR(mouth.radius_at(half_turn / 4) / 0.08, std::pow(2.0, 0.25), 1e-14);
    EXPECT_NEAR(mouth.radius_at(0.0), 0.08, 1e-15);
    const Mesh mesh = sound_mesh(box({mouth}), 0.006);
    EXPECT_GT(box_volume - volume(mesh), half_turn / 3 * 0.06 * (0.0125 * 0.0125 + 0.0125 * 0.08 + 0.08 * 0.08));
}

} // namespace
} // namespace korvel::mesh
