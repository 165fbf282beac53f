#include "acoustics/splice/coupling_elements.h"
#include "acoustics/splice/coupling_matrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::NearFieldElement;
using project::OnFace;
using project::Parallelepiped;

constexpr double pi = std::numbers::pi;
const std::optional<project::EnclosureGeometry> box = Parallelepiped{300, 500, 300, {}, {}};

NearFieldElement cone(double sd_cm2, double mic_mm, OnFace at = {EnclosureFace::Front, 0, 0}) {
    NearFieldElement element;
    element.sd_cm2 = sd_cm2;
    element.mic_distance_mm = mic_mm;
    element.position = at;
    element.working_capture = Samples{1.0};
    element.sample_rate = 48'000;
    return element;
}

/// On a round piston's axis the near-field lag is (z + √(z² + a²)) / 2c; a deep dust cap shortens it in the ratio it
/// makes the capture louder.
TEST(CouplingElements, TheNearFieldLagOfAPistonAndOfADeepCap) {
    const NearFieldElement plain = cone(300, 5);
    const double a = std::sqrt(300e-4 / pi);
    EXPECT_NEAR(near_field_lag(plain, box), (0.005 + std::hypot(0.005, a)) / (2 * 343.0), 1e-12);

    NearFieldElement twelve_inch = cone(530, 5);
    twelve_inch.apex_depth_mm = 35;
    EXPECT_NEAR(cap_depth_boost_db(twelve_inch), 1.6, 0.1);
    EXPECT_NEAR(near_field_lag(twelve_inch, box) / near_field_lag(cone(530, 5), box), 0.83, 0.01);
    EXPECT_NEAR(cap_factors(twelve_inch).gain * cap_factors(twelve_inch).lag, 1.0, 1e-12);
    twelve_inch.kind = project::NearFieldElementKind::Vent;
    EXPECT_EQ(cap_depth_boost_db(twelve_inch), 0.0) << "a vent has no cap";
    EXPECT_EQ(near_field_lag(cone(0, 5), box), 0.0);
}

TEST(CouplingElements, QuadraturePoints) {
    const auto slot = element_quadrature_points({}, {0, 0, 1}, SlotOutline{15, 1.5, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(slot.size(), 6u) << "30 × 3 mm: 6 × 1";
    EXPECT_EQ(element_quadrature_points({}, {0, 0, 1}, 9.0).size(), 1u);
    const auto round = element_quadrature_points({0, 0, 150}, {0, 0, 1}, 60.0);
    ASSERT_EQ(round.size(), 18u);
    double weights = 0.0;
    for (const auto& [point, weight] : round) {
        weights += weight;
        EXPECT_NEAR(point.z, 150.0, 1e-9) << "in the element's plane";
    }
    EXPECT_NEAR(weights, 1.0, 1e-12);
}

/// Elements on one face see each other over it; a vent on the back is heard round the box, over its shortest edges.
TEST(CouplingElements, PairsOverTheFaceAndRoundTheBox) {
    std::vector<CouplingElement> elements;
    for (const OnFace at : {OnFace{EnclosureFace::Front, 0, 100}, OnFace{EnclosureFace::Front, 0, -170},
                            OnFace{EnclosureFace::Back, 0, 0}}) {
        auto element = prepare_coupling_element(cone(50, 5, at), box, 48'000);
        ASSERT_TRUE(element);
        elements.push_back(*element);
    }
    const auto model = box_model(box);
    ASSERT_TRUE(model);
    const PairPaths paths = pair_paths(elements, model, box);
    EXPECT_FALSE(paths[0][1].around);
    EXPECT_FALSE(paths[1][0].around);
    ASSERT_TRUE(paths[0][2].around);
    // From the back's centre over a side, unfolded 0.15 + 0.3 + 0.15 m across and 0.1 m up to the front microphone.
    EXPECT_NEAR(paths[0][2].path_length, std::hypot(0.6, 0.1), 0.01);
    EXPECT_GE(paths[0][2].path_length, std::hypot(0.6, 0.1));
    EXPECT_NEAR(shortest_path_round_box(*model, {0, 0, 0.2}, {0, 0, 0.5}), 0.3, 1e-12) << "in sight";
    EXPECT_FALSE(prepare_coupling_element(cone(50, 5, {EnclosureFace::Front, 0, 0}), project::Sphere{100}, 48'000))
        << "a face position needs a box";
    EXPECT_FALSE(prepare_coupling_element(cone(50, 5), box, 44'100)) << "another rate";
}

TEST(CouplingMatrices, TheFittedModelLeavesEachCaptureItsOwnPart) {
    std::vector<CouplingElement> elements;
    for (const OnFace at : {OnFace{EnclosureFace::Front, 0, 100}, OnFace{EnclosureFace::Back, 0, 0}})
        elements.push_back(*prepare_coupling_element(cone(200, 5, at), box, 48'000));
    const auto paths = pair_paths(elements, box_model(box), box);
    const std::vector<Complex> captures{{1.0, 0.5}, {-0.2, 0.3}};
    const auto parts = fitted_coupling_at(captures, elements, paths, 80.0);
    ASSERT_TRUE(parts);
    const ComplexMatrix m = fitted_coupling_matrix(elements, paths, 80.0);
    const auto flows = solve_complex_system(m, captures);
    ASSERT_TRUE(flows);
    for (std::size_t r = 0; r < 2; ++r)
        EXPECT_NEAR(std::abs((*parts)[r] + m(r, r) * (*flows)[r] - captures[r]), 0.0, 1e-12);

    ComplexMatrix twins(2);
    twins(0, 0) = twins(0, 1) = twins(1, 0) = twins(1, 1) = Complex(2.0, 1.0);
    EXPECT_FALSE(solve_complex_system(twins, {1.0, 1.0})) << "identical elements at one place";
}

/// A minimum-phase response has the magnitude asked for, and that of a delay's magnitude (flat) is an impulse.
TEST(CouplingMatrices, MinimumPhaseFromMagnitude) {
    constexpr std::size_t n = 1024;
    std::vector<double> magnitudes(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        magnitudes[k] = 1.0 / std::hypot(1.0, static_cast<double>(k) / 50.0);
    const auto bins = minimum_phase_from_magnitude(magnitudes, n);
    for (std::size_t k = 0; k <= n / 2; k += 37)
        EXPECT_NEAR(std::abs(bins[k]), magnitudes[k], 1e-9) << k;
    EXPECT_LT(std::arg(bins[50]), -0.5) << "a low-pass lags";
}

TEST(CouplingMatrices, TheNearFieldCorrectionRestoresAtMostTwelveDecibels) {
    const NearFieldElement element = cone(300, 5);
    const auto table = near_field_correction_table(element);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at(0.0), 1.0);
    EXPECT_GT(table->at(table->top_hz / 2), 1.0);
    EXPECT_LE(table->at(table->top_hz * 3), 4.0);
    EXPECT_FALSE(near_field_correction_table(cone(0, 5)));
    // A square slot and a disc of the same area read alike at low frequencies.
    const double slot = piston_on_axis_ratio(std::pair{0.05, 0.05}, 0.005, 300.0);
    const double disc = piston_on_axis_ratio(std::sqrt(0.01 / pi), 0.005, 300.0);
    EXPECT_NEAR(slot, disc, 0.01);
}

} // namespace
} // namespace korvel::acoustics
