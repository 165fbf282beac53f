#include "mesh/tests/mesh_checks.h"
#include "mesh/tests/support/cones.h"
#include "mesh/waveguide/bezier.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

BezierProfile conical() {
    return fixtures::bezier_cone();
}

double mouth_radius_at(const BezierProfile& profile, double p) {
    return Element{Waveguide{.profile = profile}, 0, 0.25}.radius_at(p);
}

TEST(Bezier, CurvesFollowTheirControlPoints) {
    EXPECT_THAT(bernstein(2, 0.5), testing::ElementsAre(0.25, 0.5, 0.25));
    const BezierProfile curved{.horizontal = {{0, 0.01}, {0.01, 0.02}, {0.03, 0.02}, {0.04, 0.05}},
                               .vertical = {{0, 0.01}, {0.04, 0.05}},
                               .exponents = {2.0}};
    for (const double z : {0.0, 0.003, 0.021, 0.0399, 0.04}) {
        const double u = curved.u_at_depth(z);
        const double back = 3 * u * (1 - u) * (1 - u) * 0.01 + 3 * u * u * (1 - u) * 0.03 + u * u * u * 0.04;
        EXPECT_NEAR(back, z, 1e-15) << z;
    }
    EXPECT_EQ(curved.u_at_depth(-1.0), 0.0);
    EXPECT_EQ(curved.u_at_depth(1.0), 1.0);

    BezierProfile diamond = conical();
    diamond.exponents = {1.0};
    EXPECT_NEAR(mouth_radius_at(diamond, half_turn / 4), 0.08 / std::sqrt(2.0), 1e-15);
    BezierProfile wavy = conical();
    wavy.radial_harmonics = {{0.1}};
    EXPECT_NEAR(mouth_radius_at(wavy, 0.0), 0.08, 1e-15);
    EXPECT_NEAR(mouth_radius_at(wavy, half_turn / 4), 0.088, 1e-15);
    BezierProfile morphed = conical();
    morphed.morph = {{.share = {0.0, 1.0}, .morph = {.width = 0.2, .height = 0.1, .target = MorphTarget::Circle}}};
    EXPECT_NEAR(mouth_radius_at(morphed, 0.3), 0.1, 1e-15);
}

TEST(Bezier, InvalidProfilesSayWhatIsWrong) {
    expect_refusals<BezierProfile>(
        conical(), check_bezier_in_baffle,
        {
            {[](auto& b) { b.vertical.resize(1); }, "each meridian needs two control points at least"},
            {[](auto& b) { b.exponents.clear(); }, "the sections need an exponent"},
            {[](auto& b) { b.radial_harmonics = {{not_a_number}}; }, "the control points and values must be numbers"},
            {[](auto& b) {
                 b.exponents = {2.0, 41.0};
             },
             "the sections' exponent stays between 1 and 40"},
            {[](auto& b) { b.morph = {{.morph = {.fixed_part = 2}}}; }, "the morph's fixed part is from 0 to 1"},
            {[](auto& b) { b.morph = {{.share = {infinity}}}; }, "the morph's share along the wall must be numbers"},
            {[](auto& b) {
                 b.sections = {{Section::Ellipse{}, 0}};
             },
             "section profile 1: its place must be past the throat and the profile before, and no further than the "
             "mouth"},
            {[](auto& b) { b.vertical[0].z = 0.001; }, "both meridians start at the throat, z = 0"},
            {[](auto& b) { b.exponents = {1.0}, b.horizontal[1].r = -0.08; },
             "the wall reaches the axis at p = 0°, u = 0.141"},
            {[](auto& b) {
                 b.axial_harmonics = {{0.0, 0.001}};
             },
             "its sections are not flat: this Bézier stands free, as an R-OSSE"},
            {[](auto& b) {
                 b.horizontal = b.vertical = {{0, 0.0125}, {0.06, 0.05}, {0.03, 0.08}};
             },
             "its wall turns back toward the throat: this Bézier stands free, as an R-OSSE"},
        });
}

} // namespace
} // namespace korvel::mesh
