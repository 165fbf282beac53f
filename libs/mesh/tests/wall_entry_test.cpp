#include "mesh/tests/mesh_checks.h"
#include "mesh/waveguide/wall_entry.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

/// By the shoelace formula.
double polygon_area(const Polygon& polygon) {
    double sum = 0.0;
    for (std::size_t k = 0; k < polygon.size(); ++k)
        sum += cross(polygon[k], polygon[(k + 1) % polygon.size()]);
    return sum / 2.0;
}

TEST(WallEntry, RecordChecksSayWhatIsWrong) {
    const WallEntry slots{.centre_z = 0.03, .angle = 0.3, .width = 0.01, .height = 0.02, .slots = 4, .bar = 0.002};
    expect_refusals<WallEntry>(
        slots, check_entry,
        {
            {[](auto& e) { e.centre_z = infinity; }, "an entry needs a positive width and height"},
            {[](auto& e) { e.height = 0; }, "an entry needs a positive width and height"},
            {[](auto& e) { e.angle = -0.1; }, "an entry's angle lies within the quarter, 0 to 90°"},
            {[](auto& e) { e.angle = quarter_turn; }, ""},
            {[](auto& e) { e.slots = 65; }, "an entry has 1 to 64 slots"},
            {[](auto& e) { e.bar = 0; }, "slots need bars between them"},
            {[](auto& e) { e.slots = 1, e.bar = -0.001; }, "slots need bars between them"},
            {[](auto& e) { e.slots = 1, e.bar = 0; }, ""},
            {[](auto& e) { e.bar = 0.003; }, ""},
            {[](auto& e) { e.bar = 0.004; }, "the bars leave no room for the slots"},
            {[](auto& e) { e.corner_radius = 0.0005; }, ""},
            {[](auto& e) { e.corner_radius = 0.000501; },
             "a slot's corners are rounded by half its narrower side at most"},
            {[](auto& e) { e.drop_tail = 1.5; }, "a drop's tail is 0 to 1 times its head"},
            {[](auto& e) { e.drop_tail = 0.5; }, "a drop is one opening, without slots"},
            {[](auto& e) { e.drop_tail = 0.5, e.bar = 0; }, "slots need bars between them"},
            {[](auto& e) { e.drop_tail = 0.5, e.slots = 1, e.height = e.width - 1e-13; }, ""},
            {[](auto& e) { e.drop_tail = 0.5, e.slots = 1, e.height = e.width - 1e-11; },
             "a drop is longer along the wall than across"},
        });
}

TEST(WallEntry, OutlinesAreTheSlotsAndTheDrop) {
    const WallEntry stacked{
        .width = 0.01, .height = 0.032, .corner_radius = 0.002, .slots = 3, .bar = 0.001, .stacked = true};
    const std::vector<Polygon> outlines = entry_outline(stacked, 0.0005);
    ASSERT_EQ(outlines.size(), 3u);
    const double slot_area = 0.01 * 0.01 - (4 - half_turn) * 0.002 * 0.002;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(polygon_area(outlines[i]) / slot_area, 1.0, 1e-3) << i;
        double mean_y = 0.0;
        for (const Vec2 point : outlines[i])
            mean_y += point.y / static_cast<double>(outlines[i].size());
        EXPECT_NEAR(mean_y, -0.011 + 0.011 * static_cast<double>(i), 1e-12);
    }
    // Corners rounded by half the side leave no straight stretch on it.
    EXPECT_EQ(rounded_rectangle({}, 0.001, 0.002, 0.001, 0.0005).front(), (Vec2{0.001, -0.001}));

    const Polygon circle = entry_outline({.drop_tail = 1.0, .width = 0.02, .height = 0.02}, 0.001).front();
    for (const Vec2 point : circle)
        EXPECT_NEAR(length(point), 0.01, 1e-15);
    EXPECT_NEAR(polygon_area(circle) / (half_turn * 1e-4), 1.0, 1e-3);
    const Polygon pointed = entry_outline({.drop_tail = 0.0, .width = 0.02, .height = 0.05}, 0.001).front();
    EXPECT_THAT(pointed, testing::Contains(Vec2{0.0, -0.025}));
    EXPECT_GT(polygon_area(pointed), 0.0);
}

} // namespace
} // namespace korvel::mesh
