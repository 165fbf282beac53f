#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_window.h"
#include "app/rotation_table/table_state.h"
#include "base/language.h"
#include "devices/rotation_table/tests/support/grbl_simulator.h"
#include "ui/geometry/tests/support/example_enclosure.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using project::Parallelepiped;
using testing::IsEmpty;

class EnclosureEditor : public testing::Test {
protected:
    EnclosureEditor() {
        // The editor is tested here, not the solver: the rotation correction takes the point source.
        korvel.app.settings.nearfield_boundary_elements = false;
        korvel.open(fixtures::two_way_on_turntable(30)); // few measurements, quick to rebuild
        app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
        korvel.app.ir_sessions[0].polar_mode = true;
        korvel.frame();
        korvel.use_window(Window{windows::driver_ir}.id());
        korvel.run_until_at_rest();
    }

    project::SpeakerGeometry& geometry() { return korvel.app.project.speaker_geometry; }
    project::Enclosure& enclosure() { return *geometry().find_enclosure(*korvel.app.project.speakers[0].enclosure_id); }
    const Parallelepiped& box() { return std::get<Parallelepiped>(enclosure().shape); }
    std::vector<project::Radiator>& radiators() { return korvel.app.project.speakers[0].radiators; }
    void settle() {
        korvel.advance(1);
        korvel.run_until_at_rest();
    }
    void undo() {
        korvel.key(gui::Key::Z, {.ctrl = true});
        settle();
    }

    TestWindow korvel{{.size = {1380, 960}}};
};

TEST_F(EnclosureEditor, EachEditIsOneUndoStep) {
    korvel.enter("Width", "250");
    settle();
    EXPECT_EQ(box().width_mm, 250.0);
    korvel.click("Round");
    settle();
    EXPECT_EQ(enclosure().baffle_edge, project::BaffleEdgeTreatment{project::RoundEdge{10.0}});
    korvel.choose("Lying on", "Right side");
    settle();
    EXPECT_EQ(enclosure().vertical.lying_on, project::LyingSide::Right);
    EXPECT_TRUE(korvel.has("Vertical plane, lying on its right side")) << "the drawing follows";

    undo();
    EXPECT_EQ(enclosure().vertical.lying_on, project::LyingSide::Left);
    EXPECT_TRUE(korvel.has("Vertical plane, lying on its left side"));
    undo();
    EXPECT_EQ(enclosure().baffle_edge, project::BaffleEdgeTreatment(project::ChamferEdge{15.0, 45.0}));
    EXPECT_EQ(box().width_mm, 250.0);
    undo();
    EXPECT_EQ(box().width_mm, 220.0);
}

TEST_F(EnclosureEditor, ASphereTakesItsDefaultAndRadiatorsArePlacedAgain) {
    korvel.click("Sphere");
    settle();
    EXPECT_EQ(enclosure().shape, project::EnclosureGeometry{project::Sphere{200.0}});
    EXPECT_FALSE(korvel.has("Chamfer")) << "a sphere has no baffle edge";
    EXPECT_TRUE(korvel.has("It does not fit the enclosure's shape."));
    korvel.click("Place it in the middle");
    settle();
    EXPECT_EQ(radiators()[0].position, project::ElementPosition{project::OnSphere{}});
    korvel.click("Parallelepiped");
    settle();
    EXPECT_EQ(box(), (Parallelepiped{.width_mm = 300, .height_mm = 500, .depth_mm = 300}));
}

TEST_F(EnclosureEditor, AVentsRectangleGivesItsArea) {
    korvel.click("+ Vent");
    settle();
    ASSERT_EQ(radiators().size(), 3U);
    EXPECT_EQ(radiators()[2].kind, project::NearFieldElementKind::Vent);
    EXPECT_NE(radiators()[2].id, 0U);
    korvel.enter("Sd", "100", 1);
    korvel.choose("Outline", "Rectangle", 1);
    settle();
    EXPECT_EQ(radiators()[2].opening, project::Opening(project::RectangleOpening{100.0, 100.0})) << "a square first";
    korvel.enter("Size", "50", 1);
    settle();
    EXPECT_DOUBLE_EQ(radiators()[2].sd_cm2, 50.0);

    korvel.choose("Kind", "Cone", 2);
    settle();
    EXPECT_EQ(radiators()[2].kind, project::NearFieldElementKind::Driver);
    EXPECT_EQ(radiators()[2].opening, project::Opening{project::RoundOpening{}}) << "a cone is round";
}

TEST_F(EnclosureEditor, ADriverMovesToANewEnclosureAndItIsRenamed) {
    const std::uint32_t first = enclosure().id;
    korvel.click("+ New enclosure");
    settle();
    ASSERT_EQ(geometry().enclosures.size(), 2U);
    EXPECT_NE(enclosure().id, first);
    EXPECT_EQ(korvel.app.project.speakers[1].enclosure_id, first) << "the tweeter stays";
    korvel.enter("Name", "Woofer box\n");
    settle();
    EXPECT_EQ(enclosure().name, "Woofer box");
    korvel.enter("Name", "  \n");
    settle();
    EXPECT_EQ(enclosure().name, "Woofer box") << "a blank name is refused";

    korvel.click("Two-way");
    settle();
    EXPECT_EQ(enclosure().id, first);
    EXPECT_EQ(geometry().enclosures.size(), 1U) << "the empty enclosure goes";
}

TEST_F(EnclosureEditor, TheCalculationDistanceIsShownWhereItIsSet) {
    korvel.toggle("At a distance of its own");
    settle();
    EXPECT_EQ(geometry().calculation_distance_mm, 2000.0);
    EXPECT_TRUE(korvel.has("Calculation distance: 2000 mm"));
    EXPECT_FALSE(korvel.shows("Listening points inside"));
    korvel.enter("Distance", "100");
    settle();
    EXPECT_TRUE(korvel.shows("Listening points inside Two-way (horizontal plane")) << "the circle cuts the box";
    korvel.use_window(gui::main_window);
    korvel.click("Graphs");
    EXPECT_TRUE(korvel.has("Calculation distance: 100 mm")) << "under the CTA-2034 curves";
    korvel.use_window(Window{windows::driver_ir}.id());
    korvel.toggle("Above a floor");
    korvel.enter("Floor height", "300");
    korvel.toggle("Microphone on the floor");
    settle();
    EXPECT_EQ(enclosure().floor_mm, 300.0);
    EXPECT_TRUE(enclosure().horizontal.mic_on_floor);
}

// The example's measurements arrive at the same time at every angle: left out of the pose, each driver's times of
// flight would put the axis through its own cone, the woofer's 40 mm below the front's centre and the tweeter's 110 mm
// above. The two turned together on one table, and weigh alike (clean, and over the same arcs): the one axis lies
// halfway, 35 mm above.
TEST_F(EnclosureEditor, AnAxisLeftOutOfThePoseIsShownWhereTheTimesOfFlightPlaceIt) {
    EXPECT_FALSE(korvel.has("Axis from the times of flight:"));
    enclosure().horizontal.axis_depth_mm = 0.0;
    enclosure().vertical.axis_depth_mm = 0.0;
    settle();
    EXPECT_TRUE(korvel.has("Axis from the times of flight:"));
    EXPECT_TRUE(korvel.shows("0 mm behind, 0 mm right"));
    EXPECT_TRUE(korvel.shows("0 mm behind, 35 mm above"));
    set_language(Language::French);
    korvel.resize({1280, 640});
    korvel.run_until_at_rest();
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
    set_language(Language::English);
}

TEST_F(EnclosureEditor, NothingIsCutAtTheSmallestSizeInFrench) {
    set_language(Language::French);
    korvel.resize({1280, 640});
    korvel.run_until_at_rest();
    EXPECT_THAT(korvel.clipped_labels(), IsEmpty());
    set_language(Language::English);
}

TEST_F(EnclosureEditor, DuringAScanTheDrawingTurnsWithTheTable) {
    devices::testing::GrblSimulator board({.time_scale = 50.0});
    app::connect_rotation_table({korvel.app.rotation_table, korvel.app.settings, korvel.app.table_hardware,
                                 korvel.app.wake_up, korvel.app.toasts},
                                {board.path(), board.path(), devices::PortKind::Serial});
    ASSERT_TRUE(korvel.run_until([&] { return korvel.app.rotation_table.ready; }));
    app::DriverIRWindow& record = korvel.app.windows.speaker_ir_windows[0];
    record.selected_axis_is_horizontal = false;
    record.capture.sweep_params.duration_seconds = 1.0;
    record.auto_sweep_min_angle = 0;
    record.auto_sweep_max_angle = 15;
    record.auto_sweep_step_deg = 5; // 5° and 15° are not measured
    app::start_auto_scan(app::IrWindow(korvel.app.ir_window_context(), 0));
    ASSERT_TRUE(korvel.app.ir_sessions[0].scan.active);
    // The vertical plane lies on its left flank: the table turns to the angles themselves. Each angle waits for a
    // sweep, which the thread sanitizer on a busy machine makes some ten times slower.
    constexpr double sweep_patience_s = 90;
    EXPECT_TRUE(korvel.run_until([&] { return korvel.has("Table: 5.0°"); }, sweep_patience_s));
    EXPECT_TRUE(korvel.run_until([&] { return korvel.has("Table: 15.0°"); }, sweep_patience_s));
    app::stop_auto_scan(app::IrWindow(korvel.app.ir_window_context(), 0), app::stopped_in_korvel);
    EXPECT_TRUE(korvel.run_until([&] { return !korvel.shows("Table: "); }))
        << "at rest, the drawing shows no table angle";
}

} // namespace
} // namespace korvel::ui
