#include "acoustics/splice/radiation_model.h"

#include "acoustics/geometry/face_outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

constexpr double pi = std::numbers::pi;

TEST(RadiationModel, BesselJ1MatchesTheStandardLibrary) {
    for (double x = -30.0; x <= 30.0; x += 0.37)
        EXPECT_NEAR(bessel_j1(x), std::cyl_bessel_j(1.0, std::abs(x)) * (x < 0 ? -1.0 : 1.0), 2e-8) << x;
}

/// A disc radiates its full level along its axis; at 90° the obliquity halves it and the piston narrows it as
/// 2 J1(ka)/ka. A rectangle toward its own plane along U narrows as sin(ka)/ka.
TEST(RadiationModel, PistonDirectivity) {
    const ElementRadiator disc{.rectangular = false, .a_m = 0.1};
    const Vec3 p{0, 0, 0};
    const Vec3 n{0, 0, 1};
    for (const double f : {0.0, 100.0, 2000.0, 8000.0})
        EXPECT_NEAR(element_directivity(p, n, {0, 0, 30'000}, disc, f), 1.0, 1e-12) << f;
    const double ka = 2 * pi * 2000.0 / 343.0 * 0.1;
    EXPECT_NEAR(element_directivity(p, n, {30'000, 0, 0}, disc, 2000.0), 0.5 * 2 * std::cyl_bessel_j(1.0, ka) / ka,
                1e-8);
    EXPECT_NEAR(element_directivity(p, n, {30'000, 0, 0}, ElementRadiator{}, 2000.0), 0.5, 1e-12)
        << "a disc of no size keeps only the obliquity";

    const ElementRadiator slot{.rectangular = true, .a_m = 0.05, .b_m = 0.01, .u_axis = {1, 0, 0}, .v_axis = {0, 1, 0}};
    EXPECT_NEAR(element_directivity(p, n, {0, 0, 30'000}, slot, 3000.0), 1.0, 1e-12);
    const double kau = 2 * pi * 3000.0 / 343.0 * 0.05;
    EXPECT_NEAR(element_directivity(p, n, {30'000, 0, 0}, slot, 3000.0), 0.5 * std::sin(kau) / kau, 1e-12);
}

/// Along the bins of a transform the directivity is the one at each bin's frequency, for a disc and a rectangle seen
/// off axis; its sines step by rotation, within rounding.
TEST(RadiationModel, DirectivityAlongTheBins) {
    const Vec3 p{0, 0, 0};
    const Vec3 n{0, 0, 1};
    const Vec3 far{20'000, 5'000, 18'000};
    const double bin_hz = 48'000.0 / 131'072.0;
    const ElementRadiator disc{.rectangular = false, .a_m = 0.1};
    const ElementRadiator slot{.rectangular = true, .a_m = 0.05, .b_m = 0.01, .u_axis = {1, 0, 0}, .v_axis = {0, 1, 0}};
    for (const ElementRadiator& radiator : {disc, slot}) {
        const std::vector<double> along = GridDirectivity(p, n, far, radiator, bin_hz).along_bins(65'537);
        ASSERT_EQ(along.size(), 65'537u);
        for (std::size_t k = 0; k < along.size(); ++k)
            ASSERT_NEAR(along[k], element_directivity(p, n, far, radiator, static_cast<double>(k) * bin_hz), 1e-12)
                << radiator.rectangular << " at bin " << k;
    }
}

TEST(RadiationModel, BaffleStepRunsFromTwoToOne) {
    EXPECT_EQ(baffle_step_factor(0.2, 0.0), 2.0);
    EXPECT_NEAR(baffle_step_factor(0.2, 0.01), 1.0, 1e-6);
    EXPECT_NEAR(baffle_step_factor(0.2, 343.0 / (2 * pi * 0.2)), 1.5, 1e-12) << "kb = 1";
    EXPECT_NEAR(baffle_step_factor(0.2, 1e6), 2.0, 1e-6);
}

/// The edges of a baffle send back a negative echo, late by the extra path over the nearest edge, and nothing when
/// their outline is too short to carry any.
TEST(RadiationModel, EdgeDiffraction) {
    const project::EnclosureGeometry box = project::Parallelepiped{300, 400, 200, {}, {}};
    const auto outline = enclosure_face_outline(box, project::EnclosureFace::Front, project::SharpEdge{});
    const Vec3 p{0, 0, 100};
    const Vec3 n{0, 0, 1};
    const Vec3 far{0, 0, 30'100};
    const dsp::Signal h = edge_diffraction_impulse(p, n, ElementRadiator{}, far, *outline, 48'000, n);
    ASSERT_EQ(h.size(), 512u);
    // The nearest edges lie 150 mm away: their echo comes 150 mm / 343 m/s = 21 samples late, and negative.
    std::size_t first = 0;
    while (first < h.size() && h[first] == 0.0)
        ++first;
    EXPECT_NEAR(static_cast<double>(first), 0.150 / 343.0 * 48'000, 1.0);
    EXPECT_LT(h[first], 0.0);

    const std::vector<Segment> tiny{{p, p + Vec3{1e-7, 0, 0}}};
    const dsp::Signal none = edge_diffraction_impulse(p, n, ElementRadiator{}, far, tiny, 48'000, n);
    EXPECT_TRUE(std::ranges::all_of(none, [](double x) { return x == 0.0; }));
}

/// Past the baffle step a cone on a big baffle reads 6 dB over its half-space level; the face's diffraction makes the
/// small box's low end about the full-space level.
TEST(RadiationModel, DiffractionLevelOfAConeOnABox) {
    const project::EnclosureGeometry box = project::Parallelepiped{300, 400, 200, {}, {}};
    const project::ElementPosition position = project::OnFace{project::EnclosureFace::Front, 0, 0};
    const PlacedElement cone{.point_mm = {0, 0, 100}, .normal = {0, 0, 1}, .radiator = {}};
    const Vec3 far{0, 0, 30'100};
    EXPECT_NEAR(diffraction_level_at(box, position, cone, far, project::SharpEdge{}, 48'000, 5000.0), 6.0, 1.5);
    EXPECT_NEAR(diffraction_level_at(box, position, cone, far, project::SharpEdge{}, 48'000, 30.0), 0.0, 1.5);
}

} // namespace
} // namespace korvel::acoustics
