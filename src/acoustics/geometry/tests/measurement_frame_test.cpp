#include "acoustics/geometry/measurement_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::OnFace;
using project::Parallelepiped;

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-3) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Parallelepiped box_300_400_200() {
    return {.width_mm = 300, .height_mm = 400, .depth_mm = 200};
}

TEST(EnclosureFrame, FacePointsOfAStraightAndALeaningBox) {
    const project::EnclosureGeometry straight = box_300_400_200();
    expect_near(*element_point_on_enclosure(OnFace{EnclosureFace::Front, 10, 20}, straight), {10, 20, 100});
    expect_near(*element_point_on_enclosure(OnFace{EnclosureFace::Left, 10, 20}, straight), {-150, 20, 10});
    expect_near(*element_point_on_enclosure(OnFace{EnclosureFace::Top, 10, 20}, straight), {10, 200, -20});

    Parallelepiped leaning = box_300_400_200();
    leaning.rhomboid_angle_deg = 10.0;
    leaning.baffle_tilt_deg = 5.0;
    expect_near(*element_point_on_enclosure(OnFace{EnclosureFace::Front, 10, 20}, leaning), {27.633, 19.924, 98.257});

    EXPECT_FALSE(element_point_on_enclosure(OnFace{}, project::Sphere{100}));
    EXPECT_FALSE(element_point_on_enclosure(project::OnSphere{}, straight));
}

/// The sides of a leaning box slant: the plane through their corners, x = ±W + z tan(lean) with y and z those of the
/// tilted front. A point of a side lies on that plane at its distance along the slant, and the side faces along its
/// normal.
TEST(EnclosureFrame, TheSidesOfALeaningBoxSlantWithIt) {
    constexpr double lean_deg = 20.0;
    constexpr double tilt_deg = 10.0;
    Parallelepiped box = box_300_400_200();
    box.rhomboid_angle_deg = lean_deg;
    box.baffle_tilt_deg = tilt_deg;
    const double lean = lean_deg * std::numbers::pi / 180.0;
    const double tilt = tilt_deg * std::numbers::pi / 180.0;
    // A corner as the box is drawn, each sign +1 on the right, at the top and at the front.
    const auto corner = [&](double right, double up, double front) {
        return Vec3{150.0 * right + 100.0 * std::tan(lean) * front, 200.0 * up * std::cos(tilt),
                    100.0 * front - 200.0 * up * std::sin(tilt)};
    };
    for (const auto& [face, right] : {std::pair{EnclosureFace::Left, -1.0}, std::pair{EnclosureFace::Right, 1.0}}) {
        const Vec3 back_bottom = corner(right, -1, -1);
        const Vec3 across = cross(corner(right, -1, 1) - back_bottom, corner(right, 1, -1) - back_bottom);
        const Vec3 normal = across * ((across.x * right > 0.0 ? 1.0 : -1.0) / length(across)); // outward
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, std::pair{80.0, -150.0}, std::pair{-100.0, 190.0}}) {
            const FaceFrame frame = box_face_frame(box, face, u, v);
            EXPECT_NEAR(dot(frame.point_mm - back_bottom, normal), 0.0, 1e-9) << u << ", " << v;
            expect_near(frame.normal, normal, 1e-12);
            EXPECT_NEAR(length(frame.u_axis), 1.0, 1e-12);
            EXPECT_NEAR(dot(frame.u_axis, normal), 0.0, 1e-12);
        }
        // Along the slant toward the front, seen from outside: to the right on the left side, to the left on the
        // right one.
        const Vec3 front_edge = (corner(right, -1, 1) + corner(right, 1, 1)) * 0.5;
        expect_near(box_face_frame(box, face, -right * 100.0 / std::cos(lean), 0.0).point_mm, front_edge, 1e-9);
    }
    // Upright, the left side at 50 mm along its slant lies 50 sin 20° to the right of the box's left and 50 cos 20°
    // in front of its middle.
    box.baffle_tilt_deg.reset();
    expect_near(box_face_frame(box, EnclosureFace::Left, 50, 20).point_mm, {-132.899, 20, 46.985});
}

/// A 30 cm² cone, 30.90 mm of radius, on a side of a 250 × 400 × 300 mm box leaning by 20°: the side is 150/cos 20° =
/// 159.63 mm long on each side of its middle, so the cone fits up to 128.73 mm along it.
TEST(EnclosureFrame, ARadiatorFitsOnTheSlantOfALeaningSide) {
    const project::EnclosureGeometry box =
        Parallelepiped{.width_mm = 250, .height_mm = 400, .depth_mm = 300, .rhomboid_angle_deg = 20.0};
    for (const EnclosureFace face : {EnclosureFace::Left, EnclosureFace::Right})
        for (const auto& [u_mm, fits] :
             {std::pair{128.5, true}, std::pair{129.0, false}, std::pair{-128.5, true}, std::pair{-129.0, false}}) {
            const project::Radiator cone{.position = OnFace{face, u_mm, 0.0}, .sd_cm2 = 30.0};
            EXPECT_EQ(radiator_fits_its_face(cone, box), fits) << static_cast<int>(face) << " at " << u_mm;
        }
    EXPECT_NEAR(box_face_size_mm(std::get<Parallelepiped>(box), EnclosureFace::Left).first, 319.25, 0.01);
}

project::Enclosure measured_box() {
    project::Enclosure enclosure{.id = 1, .shape = box_300_400_200(), .reference_u_mm = 10, .reference_v_mm = 20};
    enclosure.horizontal = {.axis_depth_mm = 150, .axis_lateral_mm = 30, .mic_distance_mm = 1000};
    enclosure.vertical = {.axis_depth_mm = 120, .axis_lateral_mm = -40, .mic_distance_mm = 900};
    return enclosure;
}

TEST(MeasurementFrame, TheMicrophoneTurnsAboutTheTurntableAxis) {
    project::SpeakerGeometry geometry{.enclosures = {measured_box()}};
    expect_near(*polar_axis_point(geometry.enclosures[0], false), {30, 0, -50});
    expect_near(*polar_axis_point(geometry.enclosures[0], true), {0, -40, -20});

    struct Case {
        double horizontal_deg, vertical_deg;
        Vec3 expected_mm;
    };
    for (const Case& c : {Case{0, 0, {10, 20, 1100}}, Case{30, 0, {-562.321, 20, 935.929}},
                          Case{90, 0, {-1120, 20, -70}}, Case{0, 30, {10, 521.962, 833.346}}})
        expect_near(*driver_mic_position(geometry, 1, c.horizontal_deg, c.vertical_deg), c.expected_mm);

    EXPECT_FALSE(driver_mic_position(geometry, 1, 10, 10));
    EXPECT_FALSE(driver_mic_position(geometry, 2, 10, 0));

    geometry.enclosures[0].vertical.source = project::PoseSource::CopyOfHorizontal;
    expect_near(*driver_mic_position(geometry, 1, 0, 30), {-562.321, 20, 935.929});
}

TEST(MeasurementFrame, AMicrophoneOnTheFloorStandsAtTheFloorsHeight) {
    project::Enclosure enclosure = measured_box();
    enclosure.horizontal.mic_on_floor = true;
    const auto height = [&](const project::Enclosure& e) {
        return driver_measurement_frame({}, e, Plane::Horizontal, {}).microphone_m.y * 1000.0;
    };
    EXPECT_NEAR(height(enclosure), -200.0, 1e-9);
    enclosure.floor_mm = 50.0;
    EXPECT_NEAR(height(enclosure), -250.0, 1e-9);
    std::get<Parallelepiped>(enclosure.shape).baffle_tilt_deg = 10.0;
    EXPECT_NEAR(height(enclosure), -246.962, 1e-3);
}

TEST(MeasurementFrame, AListeningCircleThroughTheBodyIsHeardFromFarAway) {
    project::Enclosure enclosure{.id = 1, .shape = box_300_400_200()};
    project::SpeakerGeometry geometry{.enclosures = {enclosure}};
    const auto far = [&](Plane plane) {
        return driver_measurement_frame(geometry, geometry.enclosures[0], plane, {}).heard_from_far;
    };
    geometry.enclosures[0].horizontal.mic_distance_mm = 150.0;
    EXPECT_TRUE(far(Plane::Horizontal));
    geometry.enclosures[0].horizontal.mic_distance_mm = 1000.0;
    EXPECT_FALSE(far(Plane::Horizontal));
    geometry.enclosures[0].vertical.source = project::PoseSource::CopyOfHorizontal;
    EXPECT_TRUE(far(Plane::Vertical));
}

TEST(MeasurementFrame, TheReferenceCircleTakesTheCalculationDistance) {
    project::SpeakerGeometry geometry{.enclosures = {measured_box()}, .calculation_distance_mm = 2000.0};
    const ReferenceFrame frame = enclosure_reference_frame(geometry, geometry.enclosures[0], Plane::Horizontal);
    expect_near(frame.point_at(0) * 1000.0, {10, 20, 2100});
    expect_near(frame.point_at(90) * 1000.0, {-1990, 20, 100});
    EXPECT_DOUBLE_EQ(frame.mic_distance_m, 1.0);
    geometry.calculation_distance_mm.reset();
    EXPECT_DOUBLE_EQ(enclosure_reference_frame(geometry, geometry.enclosures[0], Plane::Vertical).radius_m, 0.9);
}

TEST(EnclosureFrame, SystemPointsGoThereAndBack) {
    project::Enclosure woofer{.id = 1, .shape = box_300_400_200()};
    project::Enclosure tweeter{.id = 2, .shape = project::Sphere{80}, .placement = {{0, 300, -20}, 30.0}};
    const project::SpeakerGeometry geometry{.enclosures = {woofer, tweeter}, .system_reference = 1};
    const Vec3 point{12, -34, 56};
    expect_near(system_to_enclosure_point(geometry, tweeter, enclosure_to_system_point(geometry, tweeter, point)),
                point, 1e-9);
    expect_near(enclosure_to_system_point(geometry, tweeter, {0, 0, 80}), {0, 300, 80});
    expect_near(enclosure_to_system_point(geometry, woofer, point), point, 0.0);
}

TEST(CalculationDistance, LabelsTheDistanceOrItsAbsence) {
    EXPECT_EQ(calculation_distance_label(std::nullopt), "Calculation distance: as measured");
    EXPECT_EQ(calculation_distance_label(2000.0), "Calculation distance: 2000 mm");
}

} // namespace
} // namespace korvel::acoustics
