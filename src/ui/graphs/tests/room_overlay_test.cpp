#include "ui/graphs/model/room_overlay.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using testing::IsEmpty;

/// An overlay whose room has a T20 of 0.4 s above its modes.
RoomOverlay overlay_of(std::vector<acoustics::RoomMode> modes, std::vector<acoustics::BoundaryDip> dips = {}) {
    acoustics::RoomAnalysis analysis;
    for (const double centre : {250.0, 500.0, 1000.0})
        analysis.bands.push_back({centre, {std::nullopt, acoustics::MeanDecay{0.4, 1}, std::nullopt}});
    analysis.modes = std::move(modes);
    return {.analysis = std::make_shared<const acoustics::RoomAnalysis>(std::move(analysis)),
            .dips = std::move(dips),
            .show_modes = true,
            .show_boundary_interference = true};
}

double at(double freq_hz) {
    return gui::frequency_axis_x(freq_hz);
}

TEST(RoomOverlay, HoverNamesTheNearestMarkWithinOnePointTwoPercent) {
    EXPECT_EQ(room_overlay_hover_text(overlay_of({{99.0, 0.6, 0.0}, {100.5, 0.3, -3.0}}), at(100.0)),
              "\nRoom mode 100.5 Hz: T60 0.30 s (the room 0.40 s)");
    EXPECT_THAT(room_overlay_hover_text(overlay_of({{98.5, 0.6, 0.0}, {101.5, 0.3, -3.0}}), at(100.0)), IsEmpty());

    RoomOverlay blind = overlay_of({{40.0, 0.6, 0.0}});
    std::const_pointer_cast<acoustics::RoomAnalysis>(blind.analysis)->bands.clear();
    EXPECT_EQ(room_overlay_hover_text(blind, at(40.2)), "\nRoom mode 40.0 Hz: T60 0.60 s");

    RoomOverlay dips = overlay_of({}, {{acoustics::Boundary::WallBehind, 0.71, 120.0, 6.2}});
    dips.schroeder_hz = 200.0;
    EXPECT_EQ(room_overlay_hover_text(dips, at(121.0)), "\nBoundary interference 120 Hz: -6 dB at every position");
    EXPECT_EQ(room_overlay_hover_text(dips, at(199.0)),
              "\nSchroeder frequency 200 Hz: the room's modes under it, a diffuse field above");
}

TEST(RoomOverlay, ModesThatRingLongAreDashed) {
    RoomOverlay overlay =
        overlay_of({{50.0, 0.50, 0.0}, {70.0, 0.49, -2.0}}, {{acoustics::Boundary::Floor, 1.0, 85.75, 4.0}});
    overlay.schroeder_hz = 141.0;
    Graph graph;
    room_modes_overlay(graph, overlay);
    ASSERT_EQ(graph.verticals.size(), 4u);
    EXPECT_EQ(graph.verticals[0].look.style, gui::dashed(6));
    EXPECT_EQ(graph.verticals[0].look.width, 1.5f);
    EXPECT_EQ(graph.verticals[1].look.style, gui::dotted(4));
    EXPECT_EQ(graph.verticals[1].look.name, "Room modes");
    EXPECT_EQ(graph.verticals[2].look.name, "Schroeder frequency");
    EXPECT_DOUBLE_EQ(graph.verticals[2].x, at(141.0));
    EXPECT_EQ(graph.verticals[3].look.name, "Boundary interference");
    EXPECT_EQ(graph.verticals[3].look.color, gui::Color::rgb(170, 110, 230));
}

} // namespace
} // namespace korvel::ui
