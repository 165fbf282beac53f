#include "mesh/tests/mesh_checks.h"
#include "mesh/waveguide/merged_outline.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

constexpr double throat_m = 0.0125, mouth_m = 0.08, depth_m = 0.06;

Waveguide quarter_cone(double transition = 0.0) {
    return {.profile = TwoProfiles{{{0, throat_m}, {depth_m, mouth_m}}, {{0, throat_m}, {depth_m, mouth_m}}},
            .transition = transition,
            .symmetry = Symmetry::FirstQuadrant};
}

/// The depth of a cone's cavity below the face at a distance from its axis.
double cone_depth(double rho) {
    if (rho >= mouth_m)
        return 0.0;
    if (rho <= throat_m)
        return depth_m;
    return depth_m - (rho - throat_m) * depth_m / (mouth_m - throat_m);
}

/// The volume of two overlapping cavities by the midpoint rule on a fine grid of the face.
double union_volume(double half_gap) {
    constexpr int cells = 1200;
    const double x0 = -half_gap - mouth_m, width = 2 * (half_gap + mouth_m), y0 = -mouth_m, height = 2 * mouth_m;
    double sum = 0.0;
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const double x = x0 + (i + 0.5) * width / cells, y = y0 + (j + 0.5) * height / cells;
            sum += std::max(cone_depth(std::hypot(x + half_gap, y)), cone_depth(std::hypot(x - half_gap, y)));
        }
    return sum * width * height / (cells * cells);
}

TEST(MergedPair, TwoOverlappingConesBecomeOneOpeningWithACrest) {
    const Waveguide cone = quarter_cone();
    const MergedPair pair{{&cone, {-0.06, 0.25}}, {&cone, {0.06, 0.25}}, 0.0};
    const MergedOutline merged = merged_outline_and_crest(pair, 0.008).value();
    // The crest of two equal cones runs along the bisector between the meeting points.
    for (const Vec2 point : merged.crest)
        EXPECT_NEAR(point.x, 0.0, 1e-9);
    const double meeting_y = std::sqrt(mouth_m * mouth_m - 0.06 * 0.06);
    // The first mouth's outer arc runs anticlockwise from the upper meeting point to the lower one.
    EXPECT_NEAR(merged.outline.front().y, 0.25 + meeting_y, 1e-9);
    EXPECT_NEAR(merged.outline[merged.split - 1].y, 0.25 - meeting_y, 1e-9);

    const Mesh mesh = sound_mesh(box({{cone, -0.06, 0.25}, {cone, 0.06, 0.25}}), 0.006);
    EXPECT_NEAR((box_volume - volume(mesh)) / union_volume(0.06), 1.0, 0.01);
    EXPECT_FALSE(mesh.triangles_of_part(TrianglePart::of_element(1)).empty());
}

TEST(MergedPair, ABlendRoundsTheCrestAndTheMeshStillCloses) {
    const Waveguide cone = quarter_cone(0.004);
    sound_mesh(box({{cone, -0.06, 0.25}, {cone, 0.06, 0.25}}), 0.006);
}

TEST(MergedPair, ChecksSayWhatIsWrong) {
    const Waveguide cone = quarter_cone();
    const auto check = [&](Cabinet cabinet) {
        const Status valid = validate_cabinet(cabinet);
        return valid ? std::string() : valid.error();
    };
    Waveguide whole = cone;
    whole.symmetry = Symmetry::WholeTurn;
    EXPECT_EQ(check(box({{cone, -0.06, 0.25}, {whole, 0.06, 0.25}})),
              "elements 1 and 2 merge: a waveguide whose walls do not keep both planes of symmetry does not merge "
              "with another yet: move them apart until their mouths no longer overlap");
    EXPECT_EQ(check(box({{cone, -0.06, 0.25}, {cone, 0.06, 0.25}, {cone, 0.0, 0.35}})),
              "element 1: a waveguide merges with one other at most");
    EXPECT_EQ(check(box({{cone, -0.06, 0.25}, {cone, 0.06, 0.25}})), "");
    // A second mouth over the first throat.
    EXPECT_EQ(check(box({{cone, -0.01, 0.25}, {cone, 0.05, 0.25}})),
              "elements 1 and 2 merge: the second one's mouth reaches the first one's throat");
    Waveguide blended = cone;
    blended.transition = 1.0;
    const MergedPair wide{{&blended, {-0.06, 0.25}}, {&blended, {0.06, 0.25}}, 1.0};
    EXPECT_EQ(check_merged_pair(wide).error(), "the transition reaches a throat");
}

} // namespace
} // namespace korvel::mesh
