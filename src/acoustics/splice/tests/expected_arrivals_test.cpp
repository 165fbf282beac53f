#include "acoustics/splice/expected_arrivals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::acoustics {
namespace {

constexpr std::size_t rate = 48'000;

/// An impulse 10 ms in, and when `echo_ms` is given a copy 12 dB lower that much later.
Samples capture(std::optional<double> echo_ms = std::nullopt) {
    std::vector<double> ir(9600);
    ir[480] = 1.0;
    if (echo_ms)
        ir[480 + static_cast<std::size_t>(std::round(*echo_ms * rate / 1000.0))] = std::pow(10.0, -12.0 / 20.0);
    return Samples(std::move(ir));
}

/// A woofer and a tweeter in one box, each with one on-axis capture, measured from the same place 1 m away.
project::Project two_drivers(Samples woofer, Samples tweeter) {
    project::Project project;
    const std::uint32_t box = project.speaker_geometry.add_enclosure("Box");
    project.speakers = std::vector<project::Driver>(2);
    project.n_speakers = 2;
    const std::pair<const char*, Samples*> captures[] = {{"Woofer", &woofer}, {"  Tweeter ", &tweeter}};
    for (std::size_t i = 0; i < 2; ++i) {
        project::Driver& driver = project.speakers[i];
        driver.file_name = captures[i].first;
        driver.init_fs = rate;
        driver.enclosure_id = box;
        driver.measurements = std::vector<project::OffAxisMeasurement>(1);
        driver.measurements[0].raw_spk_ir = *captures[i].second;
    }
    return project;
}

TEST(ExpectedArrivals, TheReferencePointWithoutRadiators) {
    project::Enclosure enclosure;
    enclosure.shape = project::Parallelepiped{.depth_mm = 300.0, .baffle_tilt_deg = 10.0};
    enclosure.reference_v_mm = 100.0;
    const Vec3 point = enclosure_reference_point(enclosure, {});
    EXPECT_NEAR(point.x, 0.0, 1e-9);
    EXPECT_NEAR(point.y, 98.48, 0.005);
    EXPECT_NEAR(point.z, 132.64, 0.005);

    project::Radiator cone;
    cone.position = project::OnFace{project::EnclosureFace::Front, 30.0, -50.0};
    cone.sd_cm2 = 100.0;
    project::Radiator unknown = cone;
    unknown.position = project::OnFace{project::EnclosureFace::Front, -30.0, 50.0};
    unknown.sd_cm2 = 0.0;
    enclosure.shape = project::Parallelepiped{.depth_mm = 300.0};
    const project::Radiator radiators[] = {cone, unknown};
    const Vec3 weighted = enclosure_reference_point(enclosure, radiators);
    EXPECT_NEAR(weighted.x, 30.0, 1e-9) << "an element of no known area weighs nothing";
    EXPECT_NEAR(weighted.y, -50.0, 1e-9);
}

/// The floor 1 m from a microphone 2 m away: 2.4152 ms, which also bounds the blend to 414 Hz and up.
TEST(ExpectedArrivals, TheNearestSurface) {
    EXPECT_NEAR(nearest_surface_reflection_ms(2000.0, 1000.0).value(), 2.4152, 1e-4);
    EXPECT_FALSE(nearest_surface_reflection_ms(0.0, 1000.0));
    EXPECT_FALSE(nearest_surface_reflection_ms(2000.0, 0.0));

    project::Project project = two_drivers(capture(), capture());
    project::SpliceProject splice;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 2000.0};
    splice.far_field_boundary_mm = 1000.0;
    project.speakers[0].nearfield_splice = splice;
    const auto context = splice_geometry_context(project, 0);
    ASSERT_TRUE(context);
    EXPECT_NEAR(context->distance_reflection_ms.value(), 2.4152, 1e-4);
    const auto arrivals = expected_arrival_delays(*context);
    ASSERT_TRUE(arrivals);
    EXPECT_EQ(arrivals->kind, ExpectedArrivals::Kind::FromDistance);
    EXPECT_NEAR(arrivals->arrival_ms, 2.4152, 1e-4);
    EXPECT_TRUE(arrivals->reliable);
    EXPECT_FALSE(arrivals->agreeing);
    EXPECT_NEAR(arrivals->own_time_ms, 10.0, 0.05);
}

/// The woofer's captures show nothing; the tweeter's echo, 3 ms late, is carried over by the box's geometry.
TEST(ExpectedArrivals, FoundInAnotherDriversCaptures) {
    const project::Project project = two_drivers(capture(), capture(3.0));
    const auto context = splice_geometry_context(project, 0);
    ASSERT_TRUE(context && context->geometry);
    ASSERT_EQ(context->other_drivers.size(), 1u);
    EXPECT_EQ(context->other_drivers[0].label, "Tweeter");
    EXPECT_FALSE(context->edge_values_ms.empty()) << "the box's edges are known events";

    const auto arrivals = expected_arrival_delays(*context);
    ASSERT_TRUE(arrivals);
    EXPECT_EQ(arrivals->kind, ExpectedArrivals::Kind::FromCaptures);
    EXPECT_EQ(arrivals->source, "Tweeter");
    EXPECT_NEAR(arrivals->arrival_ms, 3.0, 0.05);
    EXPECT_TRUE(arrivals->reliable);
    EXPECT_NEAR(arrivals->own_time_ms, 10.0, 0.05);

    // The same time given as a known event of the tweeter's: nothing is found anywhere.
    SpliceGeometryContext explained = *context;
    explained.other_drivers[0].edge_values_ms.push_back(3.0);
    const auto none = expected_arrival_delays(explained);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, ExpectedArrivals::Kind::NotFound);

    // The woofer's own captures cannot be analysed: nothing, whatever the tweeter holds.
    SpliceGeometryContext silent = *context;
    silent.far_field = {Samples(std::vector<double>(4800))};
    EXPECT_FALSE(expected_arrival_delays(silent));
}

/// The earliest reliable estimate wins, and one that agrees with the distance stands beside it.
TEST(ExpectedArrivals, TheChoiceOfTheArrival) {
    const project::Project both = two_drivers(capture(3.1), capture(2.5));
    const auto earliest = expected_arrival_delays(*splice_geometry_context(both, 0));
    ASSERT_TRUE(earliest);
    EXPECT_EQ(earliest->kind, ExpectedArrivals::Kind::FromCaptures);
    EXPECT_EQ(earliest->source, "Tweeter");
    EXPECT_NEAR(earliest->arrival_ms, 2.5, 0.05);

    project::Project own = two_drivers(capture(2.6), capture());
    project::SpliceProject splice;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 2000.0};
    splice.far_field_boundary_mm = 1000.0;
    own.speakers[0].nearfield_splice = splice;
    const auto agreed = expected_arrival_delays(*splice_geometry_context(own, 0));
    ASSERT_TRUE(agreed);
    EXPECT_EQ(agreed->kind, ExpectedArrivals::Kind::FromDistance);
    ASSERT_TRUE(agreed->agreeing);
    EXPECT_FALSE(agreed->agreeing->driver) << "the woofer's own captures";
    EXPECT_NEAR(agreed->agreeing->arrival_ms, 2.6, 0.05);

    own.speakers[0].measurements[0].raw_spk_ir = capture(1.9);
    const auto earlier = expected_arrival_delays(*splice_geometry_context(own, 0));
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->kind, ExpectedArrivals::Kind::FromCaptures) << "it arrives before the distance's value";
    EXPECT_FALSE(earlier->source);
    EXPECT_NEAR(earlier->arrival_ms, 1.9, 0.05);
}

TEST(ExpectedArrivals, BaffleEdgesAndTheFloor) {
    project::Enclosure sphere;
    sphere.shape = project::Sphere{100.0};
    const PoseGeometry free{.floor_y_mm = std::nullopt, .source_mm = {0, 0, 100}, .mic_mm = {0, 0, 1100}};
    EXPECT_TRUE(baffle_edge_delays(sphere, free).empty());
    PoseGeometry over_floor = free;
    over_floor.floor_y_mm = -600.0;
    const auto floor_only = baffle_edge_delays(sphere, over_floor);
    ASSERT_EQ(floor_only.size(), 1u);
    EXPECT_NEAR(floor_only[0], (std::hypot(1000.0, 1200.0) - 1000.0) / 343.0, 1e-9);
    over_floor.floor_y_mm = -1.0;
    EXPECT_TRUE(baffle_edge_delays(sphere, over_floor).empty()) << "within 0.1 ms of the direct sound";

    project::Enclosure box;
    box.shape = project::Parallelepiped{.width_mm = 400.0, .height_mm = 400.0, .depth_mm = 200.0};
    const PoseGeometry centred{.floor_y_mm = std::nullopt, .source_mm = {0, 0, 100}, .mic_mm = {0, 0, 1100}};
    const auto edges = baffle_edge_delays(box, centred);
    ASSERT_EQ(edges.size(), 4u);
    for (const double delay : edges)
        EXPECT_NEAR(delay, (200.0 + std::hypot(200.0, 1000.0) - 1000.0) / 343.0, 1e-6);
}

/// The fingerprint changes with the poses and with any capture, by its buffer: one sample changed anywhere along a
/// capture makes another buffer, and the search runs again.
TEST(ExpectedArrivals, FingerprintsFollowThePosesAndEachCaptureByItsBuffer) {
    const project::Project project = two_drivers(capture(), capture(3.0));
    const auto context = splice_geometry_context(project, 0);
    SpliceGeometryContext moved = *context;
    moved.other_drivers[0].pose.source_mm.y += 10.0;
    EXPECT_EQ(geometry_fingerprint(*context), geometry_fingerprint(*splice_geometry_context(project, 0)));
    EXPECT_NE(geometry_fingerprint(*context), geometry_fingerprint(moved));

    for (const bool other : {false, true}) {
        SpliceGeometryContext recaptured = *context;
        Samples& samples = other ? recaptured.other_drivers[0].far_field[0] : recaptured.far_field[0];
        std::vector<double> values(samples.span().begin(), samples.span().end());
        values[1] += 0.25;
        samples = Samples(std::move(values));
        EXPECT_NE(geometry_fingerprint(recaptured), geometry_fingerprint(*context)) << other;
    }
}

} // namespace
} // namespace korvel::acoustics
