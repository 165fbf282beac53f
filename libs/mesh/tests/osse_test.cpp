#include "mesh/tests/mesh_checks.h"
#include "mesh/tests/support/cones.h"
#include "mesh/waveguide/contour.h"
#include "mesh/waveguide/stations.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

Parameter formula(std::string text) {
    return Parameter::read(std::move(text)).value();
}

OsseProfile conical() {
    return fixtures::osse_cone();
}

Status check_osse(const OsseProfile& profile) {
    return check_profile(profile);
}

TEST(Osse, StationsFallOnTheKinksOfTheExtensionAndTheSlot) {
    OsseProfile profile = conical();
    profile.extension_length = 0.005;
    profile.slot_length = 0.003;
    const std::vector<double> stations = wall_stations({.profile = profile}, 0.004);
    EXPECT_THAT(stations, testing::Contains(0.005));
    EXPECT_THAT(stations, testing::Contains(0.008));
    EXPECT_TRUE(std::ranges::is_sorted(stations));
    EXPECT_EQ(stations.back(), 0.068);
    EXPECT_THAT(wall_stations({.profile = profile}, 1.0), testing::ElementsAre(0.0, 0.005, 0.008, 0.068));
}

TEST(Osse, TheWallFollowsItsFormula) {
    OsseProfile profile = conical();
    profile.k = formula("2");
    profile.a0 = formula("10");
    profile.s = formula("0.5");
    profile.q = formula("0.99");
    const OsseCurve curve(profile, 0.3);
    const double t = 0.04, tan_a = std::tan(radians(48.366460663429812)), tan_a0 = std::tan(radians(10.0));
    const double expected = -0.0125 + std::sqrt(t * t * tan_a * tan_a + 4 * 0.0125 * t * tan_a0 + 4 * 0.0125 * 0.0125) +
                            0.5 * 0.06 / 0.99 * (1 - std::sqrt(1 - squared(0.99 * t / 0.06)));
    EXPECT_NEAR(curve.point(t, 0.5).y, expected, 1e-12);
    EXPECT_EQ(curve.point(t, 0.5).x, t);
}

TEST(Contour, FindsTheSymmetryOrWhyThereIsNoContour) {
    for (const auto& [f, code] :
         {std::pair<double (*)(double), Symmetry>{[](double) { return 2.0; }, Symmetry::FirstQuadrant},
          {[](double p) { return std::cos(p); }, Symmetry::UpperHalf},
          {[](double p) { return std::sin(p); }, Symmetry::RightHalf},
          {[](double p) { return std::cos(p) + std::sin(p); }, Symmetry::WholeTurn}})
        EXPECT_EQ(std::get<Symmetry>(check_turn_contour(f)), code);

    const auto open = std::get<ContourFault>(check_turn_contour([](double p) { return p; }));
    EXPECT_EQ(open.message("k", ""), "k must come back to itself after a whole turn, for the contour to close: "
                                     "0.3711 at p = 21°, 6.6543 a turn further");
    const auto step =
        std::get<ContourFault>(check_turn_contour([](double p) { return wrapped(p) < 1.0001 ? 1.0 : 2.0; }));
    EXPECT_EQ(step.message("k", ""), "k jumps at p = 57.3°, from 1.0000 to 2.0000: the contour must be continuous");
    EXPECT_NEAR(step.p, 1.0001, 1e-14);
    const auto gap = std::get<ContourFault>(check_turn_contour([](double p) { return p > 6.6 ? not_a_number : 1.0; }));
    EXPECT_EQ(gap.message("the guiding curve's coverage", "°"),
              "the guiding curve's coverage is not a number at p = 381°");
}

TEST(Osse, InvalidProfilesSayWhatIsWrong) {
    expect_refusals<OsseProfile>(
        conical(), check_osse,
        {
            {[](auto& o) { o.L = 0; }, "L, the depth, must be positive"},
            {[](auto& o) { o.r0 = infinity; }, "r0, the throat's radius, must be positive"},
            {[](auto& o) { o.extension_angle = 90; },
             "the throat's extension needs a length of 0 or more and a half-angle within 90°"},
            // tan 45° rounds to just below 1, so an extension as long as r0 still leaves a sliver.
            {[](auto& o) { o.extension_angle = 45, o.extension_length = 0.013; },
             "the throat's extension narrows to nothing: 13.0 mm at 45.0° from an r0 of 12.5 mm"},
            {[](auto& o) { o.slot_length = -1e-9; }, "the slot's length must be 0 or more"},
            {[](auto& o) { o.turn = -90; }, "the turn (Rot) stays within 90°"},
            {[](auto& o) { o.morph = Morph{.rate = -1}; }, "the morph's rate is zero or more"},
            {[](auto& o) { o.guide = GuidingCurve{.depth = 0, .width = 0.1}; },
             "the guiding curve stands at 0.0 mm: between the throat and the mouth, 60.0 mm deep"},
            {[](auto& o) { o.k = formula("x + b"); }, "k: “b” has no value"},
            {[](auto& o) { o.n = formula("1 + p"); },
             "n must come back to itself after a whole turn, for the contour to close: 1.3711 at p = 21°, 7.6543 a "
             "turn further"},
            {[](auto& o) { o.q = formula("1.2"); }, "q must be above 0 and up to 1: it is 1.2000 at p = 0°"},
            {[](auto& o) { o.a = formula("60 + 30 * sin(p)"); },
             "a must be between 0 and 90°: it is 90.0000 at p = 90°"},
            {[](auto& o) { o.extension_angle = -10, o.extension_length = 1; }, ""},
            {[](auto& o) { o.turn = 5; },
             "a turned OSSE (Rot) folds its mouth back, out of the baffle's plane: it stands free"},
        });
    EXPECT_THAT(check_angles(Symmetry::RightHalf, 1), testing::ElementsAre(0.0, quarter_turn, -quarter_turn));
}

} // namespace
} // namespace korvel::mesh
