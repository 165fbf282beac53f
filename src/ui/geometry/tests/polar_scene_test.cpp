#include "ui/geometry/polar_scene.h"
#include "ui/geometry/screen_projection.h"
#include "ui/geometry/tests/support/example_enclosure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::ui {
namespace {

using acoustics::Plane;

TEST(ScreenProjection, PerspectiveWithTheScreensYDownward) {
    const ScreenView view{.right = {1, 0, 0},
                          .up = {0, 1, 0},
                          .forward = {0, 0, 1},
                          .eye = {1, 1, 0},
                          .distance = 10,
                          .centre = {100, 50},
                          .zoom = 2};
    struct Case {
        Vec3 point;
        gui::Vec2 expected;
    };
    for (const Case& c : {
             Case{{1, 1, 0}, {100, 50}}, Case{{2, 1, 0}, {102, 50}}, Case{{1, 2, 0}, {100, 48}},
             Case{{2, 1, 5}, {104, 50}},        // halfway to the eye: twice as large
             Case{{2, 1, 10}, {100 + 2e4, 50}}, // at the eye: pushed far out, but finite
             Case{{2, 1, 20}, {100 + 2e4, 50}}, // behind it
         }) {
        const gui::Vec2 screen = project_points_to_screen(view, std::span(&c.point, 1)).front();
        EXPECT_FLOAT_EQ(screen.x, c.expected.x) << c.point.z;
        EXPECT_FLOAT_EQ(screen.y, c.expected.y) << c.point.z;
    }
}

TEST(PolarScene, RadiatorsOfTheOtherEnclosuresComeInEnclosureAndDriverOrder) {
    const std::vector<project::Enclosure> enclosures{{.id = 1}, {.id = 2}, {.id = 3}};
    const std::vector<DriverEntry> drivers{
        {3, {{.id = 10}, {.id = 11}}}, {std::nullopt, {{.id = 12}}}, {1, {{.id = 13}}}, {3, {{.id = 14}}}};
    const auto others = radiators_of_other_enclosures(enclosures, 1, drivers);
    ASSERT_EQ(others.size(), 2U);
    EXPECT_EQ(others[0].enclosure->id, 2U);
    EXPECT_TRUE(others[0].radiators.empty());
    ASSERT_EQ(others[1].radiators.size(), 3U);
    EXPECT_EQ(others[1].radiators[0]->id, 10U);
    EXPECT_EQ(others[1].radiators[2]->id, 14U);
    EXPECT_TRUE(radiators_of_other_enclosures(std::span(enclosures).first(1), 1, drivers).empty());
}

PolarSceneInputs example_inputs(std::size_t driver_index) {
    const project::Project project = fixtures::two_way_on_turntable();
    PolarSceneInputs inputs{.geometry = project.speaker_geometry, .driver_index = driver_index};
    for (const project::Driver& driver : project.speakers)
        inputs.drivers.push_back({driver.enclosure_id, driver.radiators});
    inputs.measured_angles_deg = {std::vector{-90, -30, 0, 30, 90}, std::vector{0, 30}};
    return inputs;
}

double distance(const Vec3& a, const Vec3& b) {
    return length(a - b);
}

TEST(PolarScene, TheEnclosureStandsAndLiesOnTheTableAboutItsAxis) {
    const PolarScene scene = build_polar_scene(example_inputs(1));
    ASSERT_TRUE(scene.planes);
    const PlaneScene& horizontal = (*scene.planes)[0];
    const PlaneScene& vertical = (*scene.planes)[1];

    // The axis is 60 mm behind the front of a box 280 mm deep, and the microphone 1 m before its reference point.
    EXPECT_NEAR(horizontal.reference_mm.z, 60.0, 1e-9);
    EXPECT_NEAR(horizontal.microphone_mm.z, 1060.0, 1e-9);
    // The +90° microphone stands to the left of the enclosure seen from the front, at the axis's depth plus 1060 mm.
    EXPECT_NEAR(horizontal.measured[4].position_mm.x, -1060.0, 1e-9);
    // Lying on its left flank, its top is toward -x: the tweeter 110 mm above the centre.
    ASSERT_EQ(vertical.radiators.size(), 3U);
    const SceneRadiator& tweeter = vertical.radiators[2];
    EXPECT_TRUE(tweeter.of_this_driver);
    EXPECT_FALSE(vertical.radiators[0].of_this_driver);
    EXPECT_NEAR(tweeter.centre_mm.x, -110.0, 1e-9);
    EXPECT_EQ(horizontal.measured.size(), 5U);
    EXPECT_EQ(vertical.measured.size(), 2U);
    EXPECT_GT(horizontal.table_radius_mm, 0.0);
    EXPECT_GE(horizontal.extent_mm, distance(horizontal.section_mm[0], {}));
}

TEST(PolarScene, DuringAScanTheTableTurnsTheEnclosureOfThePlaneScanned) {
    PolarSceneInputs inputs = example_inputs(0);
    inputs.geometry.enclosures[0].vertical.lying_on = project::LyingSide::Right;
    const PolarScene at_rest = build_polar_scene(inputs);
    inputs.scan_table_deg = std::pair{Plane::Vertical, -30.0};
    const PolarScene turned = build_polar_scene(inputs);

    EXPECT_EQ((*turned.planes)[0].section_mm, (*at_rest.planes)[0].section_mm) << "the other plane stays";
    const PlaneScene& vertical = (*turned.planes)[1];
    ASSERT_TRUE(vertical.table_angle_deg);
    // On its right flank the table turns by -30° for +30°: the direction measured at +30° is where the microphone is.
    EXPECT_LT(distance(vertical.measured[1].position_mm, vertical.microphone_mm), 1e-6);
    EXPECT_NEAR(distance(vertical.reference_mm, {}), distance((*at_rest.planes)[1].reference_mm, {}), 1e-9);
}

TEST(PolarScene, AVerticalPlaneCopiedFromTheHorizontalHasNoTable) {
    PolarSceneInputs inputs = example_inputs(0);
    inputs.geometry.enclosures[0].vertical.source = project::PoseSource::CopyOfHorizontal;
    const PlaneScene vertical = (*build_polar_scene(inputs).planes)[1];
    EXPECT_TRUE(vertical.copy_of_horizontal);
    EXPECT_EQ(vertical.table_radius_mm, 0.0);
    EXPECT_NEAR(length(vertical.reference_mm), 0.0, 1e-9) << "the drawing turns about the reference point";
    EXPECT_NEAR(length(vertical.measured[1].position_mm), 1000.0, 1e-6);

    inputs.drivers[0].enclosure_id = 99;
    EXPECT_FALSE(build_polar_scene(inputs).planes);
}

} // namespace
} // namespace korvel::ui
