#include "acoustics/geometry/listening_points.h"

#include <gmock/gmock.h>

namespace korvel::acoustics {
namespace {

using testing::ElementsAre;

project::SpeakerGeometry box_at(std::optional<double> calculation_distance_mm) {
    project::SpeakerGeometry geometry;
    geometry.add_enclosure("Box"); // 250 × 400 × 300 mm, facing the microphone from the centre of its front.
    geometry.calculation_distance_mm = calculation_distance_mm;
    return geometry;
}

// At 200 mm from the front's centre the circle runs behind the front wherever |x| = 200 |sin a| < 125 mm and
// 200 cos a < 0: beyond 180° - asin(0.625) = 141.3° in the horizontal plane, and beyond 90° in the vertical one,
// where the box is 400 mm tall. It clears the back corners, 325 mm (horizontal) and 360.6 mm (vertical) away, once the
// whole degrees miss them.
TEST(ListeningPoints, ACircleThroughTheBoxIsWarnedOfInEachPlane) {
    EXPECT_THAT(listening_point_warnings(box_at(200.0)),
                ElementsAre(ListeningPointWarning{"Box", Plane::Horizontal, 142, -142, 330.0},
                            ListeningPointWarning{"Box", Plane::Vertical, 91, -91, 360.0}));
}

// Without the rotation correction the measurements are carried to the circle all the same, and warned of alike.
TEST(ListeningPoints, NoneWithoutACalculationDistanceOrForACopiedPlane) {
    EXPECT_TRUE(listening_point_warnings(box_at(std::nullopt)).empty());
    EXPECT_TRUE(listening_point_warnings(box_at(2000.0)).empty());

    project::SpeakerGeometry copied = box_at(200.0);
    copied.enclosures[0].vertical.source = project::PoseSource::CopyOfHorizontal;
    EXPECT_EQ(listening_point_warnings(copied).size(), 1u);
    copied.enclosures[0].correct_rotation = false;
    EXPECT_EQ(listening_point_warnings(copied).size(), 1u);
}

} // namespace
} // namespace korvel::acoustics
