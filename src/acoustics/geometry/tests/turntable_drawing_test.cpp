#include "acoustics/geometry/face_outline.h"
#include "acoustics/geometry/turntable_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::Parallelepiped;

void expect_near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-3) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

const project::EnclosureGeometry box_300_400_200 = Parallelepiped{.width_mm = 300, .height_mm = 400, .depth_mm = 200};

TEST(FaceOutline, ChamferAndRoundOffsetTheFrontEdgesOnly) {
    const auto sharp = enclosure_face_outline(box_300_400_200, EnclosureFace::Front, project::SharpEdge{});
    ASSERT_EQ(sharp->size(), 4U);
    expect_near(sharp->front().first, {-150, -200, 100});
    expect_near(sharp->front().second, {150, -200, 100});

    const auto chamfer = enclosure_face_outline(box_300_400_200, EnclosureFace::Front, project::ChamferEdge{20, 45});
    ASSERT_EQ(chamfer->size(), 8U);
    expect_near((*chamfer)[0].first, {-150, -185.858, 100});
    expect_near((*chamfer)[1].first, {-150, -200, 85.858});
    expect_near((*chamfer)[2].first, {-135.858, -200, 100}); // the left edge, moved to the right

    const auto round = enclosure_face_outline(box_300_400_200, EnclosureFace::Front, project::RoundEdge{20});
    ASSERT_EQ(round->size(), 8U);
    expect_near((*round)[0].first, {-150, -200, 100});
    expect_near((*round)[1].first, {-150, -180, 80});

    const auto back = enclosure_face_outline(box_300_400_200, EnclosureFace::Back, project::RoundEdge{20});
    EXPECT_EQ(*back, *enclosure_face_outline(box_300_400_200, EnclosureFace::Back, project::SharpEdge{}));
    EXPECT_FALSE(enclosure_face_outline(project::Sphere{100}, EnclosureFace::Front, project::SharpEdge{}));
}

double widest(const std::vector<Vec3>& outline, double Vec3::*axis) {
    double most = 0.0;
    for (const Vec3& p : outline)
        most = std::max(most, std::abs(p.*axis));
    return most;
}

TEST(SectionOutline, CutsTheFrontCornersOfTheSectionOfEachPlane) {
    const auto horizontal = enclosure_section_outline(box_300_400_200, project::SharpEdge{}, Plane::Horizontal);
    ASSERT_EQ(horizontal.size(), 4U);
    EXPECT_DOUBLE_EQ(widest(horizontal, &Vec3::x), 150.0);
    EXPECT_DOUBLE_EQ(widest(horizontal, &Vec3::y), 0.0);

    // 20 mm at 30°: 17.32 mm off the front, 10 mm off the side.
    const auto chamfered = enclosure_section_outline(box_300_400_200, project::ChamferEdge{20, 30}, Plane::Vertical);
    ASSERT_EQ(chamfered.size(), 6U);
    expect_near(chamfered[2], {0, 200, 90});
    expect_near(chamfered[3], {0, 182.679, 100});
    expect_near(chamfered[4], {0, -182.679, 100});
    expect_near(chamfered[5], {0, -200, 90});

    // Every point of a rounded corner lies on its circle.
    const auto rounded = enclosure_section_outline(box_300_400_200, project::RoundEdge{25}, Plane::Horizontal);
    ASSERT_EQ(rounded.size(), 2U + 2U * 9U);
    for (std::size_t k = 2; k < 11; ++k)
        EXPECT_NEAR(length(rounded[k] - Vec3{125, 0, 75}), 25.0, 1e-9);

    // A cut larger than the box stops short of the middle of its sides: the two corners do not cross.
    const auto huge = enclosure_section_outline(box_300_400_200, project::RoundEdge{500}, Plane::Horizontal);
    EXPECT_GT(huge[10].x, huge[11].x);
    EXPECT_GT(huge[2].z, 0.0);

    EXPECT_EQ(enclosure_section_outline(project::Sphere{100}, project::SharpEdge{}, Plane::Vertical).size(), 64U);
    EXPECT_TRUE(
        enclosure_section_outline(Parallelepiped{.width_mm = 0}, project::SharpEdge{}, Plane::Vertical).empty());

    project::HexahedronParams wedge;
    wedge.vertices_mm = {{{-100, -100, -100},
                          {100, -100, -100},
                          {-100, 100, -100},
                          {100, 100, -100},
                          {-50, -100, 100},
                          {50, -100, 100},
                          {-50, 100, 100},
                          {50, 100, 100}}};
    EXPECT_EQ(enclosure_section_outline(wedge, project::SharpEdge{}, Plane::Horizontal).size(), 4U);
}

project::Enclosure measured_box() {
    project::Enclosure enclosure{.id = 1, .shape = box_300_400_200, .reference_u_mm = 10, .reference_v_mm = 20};
    enclosure.horizontal = {.axis_depth_mm = 150, .axis_lateral_mm = 30, .mic_distance_mm = 1000};
    enclosure.vertical = {.axis_depth_mm = 120, .axis_lateral_mm = -40, .mic_distance_mm = 900};
    return enclosure;
}

// Turning the table to an angle brings the microphone of that angle to where the microphone stands: the drawing and
// the rotation correction agree on which way the table turns, also for an enclosure lying on either flank.
TEST(TurntableView, TheTableAngleBringsEachMeasuredDirectionToTheMicrophone) {
    project::Enclosure enclosure = measured_box();
    for (const project::LyingSide side : {project::LyingSide::Left, project::LyingSide::Right}) {
        enclosure.vertical.lying_on = side;
        for (const Plane plane : {Plane::Horizontal, Plane::Vertical}) {
            const bool vertical = plane == Plane::Vertical;
            const MeasurementFrame frame = driver_measurement_frame({}, enclosure, plane, {});
            const TurntableView at_rest{.axis_mm = *polar_axis_point(enclosure, vertical),
                                        .lying = lying_of(enclosure.vertical, vertical)};
            const Vec3 microphone = to_turntable_view(at_rest, frame.microphone_m * 1000.0);
            const double direction = vertical && side == project::LyingSide::Right ? -1.0 : 1.0;
            for (const double angle_deg : {30.0, -75.0}) {
                TurntableView turned = at_rest;
                turned.table_angle_deg = direction * angle_deg;
                expect_near(to_turntable_view(turned, rotated_source_position(frame, angle_deg) * 1000.0), microphone,
                            1e-6);
            }
        }
    }
}

TEST(TurntableView, ARadiatorLiesWithItsEnclosure) {
    const project::Radiator tweeter{.position = project::OnFace{EnclosureFace::Top, 0, 0}};
    const TurntableView on_left{.axis_mm = {0, 0, 0}, .lying = Lying::LeftSide};
    const auto marker = radiator_in_turntable_view(tweeter, box_300_400_200, on_left);
    ASSERT_TRUE(marker);
    expect_near(marker->point_mm, {-200, 0, 0});
    expect_near(marker->normal, {-1, 0, 0});
    EXPECT_DOUBLE_EQ(marker->radius_mm, 30.0);

    const project::Radiator port{.kind = project::NearFieldElementKind::Vent,
                                 .position = project::OnFace{EnclosureFace::Front, 0, -100},
                                 .sd_cm2 = 50,
                                 .opening = project::RectangleOpening{100, 50}};
    const auto slot = radiator_in_turntable_view(port, box_300_400_200, {.axis_mm = {0, 0, 100}});
    ASSERT_TRUE(slot && slot->corners_mm);
    expect_near(slot->point_mm, {0, -100, 0});
    expect_near((*slot->corners_mm)[0], {50, -75, 0});
    EXPECT_FALSE(radiator_in_turntable_view(port, project::Sphere{100}, {}));
}

TEST(TurntableView, ARadiatorOfAnotherEnclosureComesThroughTheSystem) {
    project::Enclosure woofer{.id = 1, .shape = box_300_400_200};
    project::Enclosure top{.id = 2, .shape = box_300_400_200, .placement = {{0, 400, 0}, 90.0}};
    const project::SpeakerGeometry geometry{.enclosures = {woofer, top}, .system_reference = 1};
    const project::Radiator cone{.position = project::OnFace{EnclosureFace::Front, 0, 0}};
    const auto marker = radiator_in_other_enclosure_view(geometry, top, woofer, cone, {});
    ASSERT_TRUE(marker);
    expect_near(marker->point_mm, {0, 400, 100});
    expect_near(marker->normal, {1, 0, 0});
}

} // namespace
} // namespace korvel::acoustics
