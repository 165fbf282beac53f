#include "agent/measurements/geometry_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "mesh/vec3.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace korvel::agent {
namespace {

using project::Enclosure;
using project::Radiator;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

/// A woofer and a tweeter in one enclosure "Speaker", each with one cone of unknown area, and the geometry tools
/// called with their slice of it.
struct GeometryTools : testing::Test, ToolRig<ChangeSlice> {
    GeometryTools() : ToolRig(two_way(), geometry_tools(), bind) {}

    static project::Project two_way() {
        project::Project opened = project::project_of(2);
        opened.speakers[0].file_name = "Woofer";
        opened.speakers[1].file_name = "Tweeter";
        return opened;
    }

    static ChangeSlice bind(SliceRig& rig) {
        GeometryTools& tools = static_cast<GeometryTools&>(rig);
        return {tools.project, tools.engine, tools.toasts, tools.project_file, tools.commits()};
    }

    project::SpeakerGeometry& geometry() { return project.speaker_geometry; }
    Enclosure& enclosure(std::size_t index = 0) { return geometry().enclosures.at(index); }
    std::vector<Radiator>& radiators(std::size_t driver) { return project.speakers[driver].radiators; }

    std::vector<std::string> enclosure_names() {
        std::vector<std::string> names;
        for (const Enclosure& each : geometry().enclosures)
            names.push_back(each.name);
        return names;
    }

    std::optional<std::filesystem::path> project_file;
};

TEST_F(GeometryTools, AFloorStaysThroughAnEditThatDoesNotNameIt) {
    ok("set_enclosure", R"({"enclosure": 1, "floor_mm": 300})");
    ok("set_enclosure", R"({"enclosure": "speaker", "name": "Main"})");
    EXPECT_EQ(enclosure().name, "Main");
    EXPECT_EQ(enclosure().floor_mm, 300.0);

    ASSERT_TRUE(app::apply_undo(history_context()));
    run_until_at_rest();
    EXPECT_EQ(enclosure().name, "Speaker");
    EXPECT_EQ(enclosure().floor_mm, 300.0) << "one undo takes back the rename alone";

    EXPECT_EQ(refused("set_enclosure", R"({"enclosure": 1, "floor_mm": " NoNe"})"),
              "floor_mm: \" NoNe\" is not a number.")
        << "the word is not trimmed";
}

TEST_F(GeometryTools, NoneClearsTheFloorAndTakesTheMicrophoneOffIt) {
    ok("set_enclosure", R"({"enclosure": 1, "floor_mm": 0, "horizontal_pose": {"mic_on_floor": true}})");
    EXPECT_TRUE(enclosure().horizontal.mic_on_floor);
    ok("set_enclosure", R"({"enclosure": 1, "floor_mm": "None"})");
    EXPECT_FALSE(enclosure().floor_mm);
    EXPECT_FALSE(enclosure().horizontal.mic_on_floor);
    EXPECT_THAT(
        refused("set_enclosure", R"({"enclosure": 1, "floor_mm": "none", "horizontal_pose": {"mic_on_floor": true}})"),
        HasSubstr("horizontal_pose.mic_on_floor needs floor_mm"));
}

TEST_F(GeometryTools, TheReportReadsEveryPartOfTheGeometry) {
    geometry().calculation_distance_mm = 2000.0;
    enclosure().shape = project::Parallelepiped{300, 500, 320, 5.0, std::nullopt};
    enclosure().baffle_edge = project::ChamferEdge{18, 45};
    enclosure().vertical = {.source = project::PoseSource::Turntable,
                            .lying_on = project::LyingSide::Right,
                            .axis_depth_mm = 40,
                            .axis_lateral_mm = -12.4};
    radiators(0) = {{.id = 3,
                     .kind = project::NearFieldElementKind::Vent,
                     .position = project::OnFace{project::EnclosureFace::Back, 0, -120},
                     .sd_cm2 = 30,
                     .opening = project::RectangleOpening{150, 20}}};
    radiators(1).front().label = "Dome";
    radiators(1).front().sd_cm2 = 8;
    project.speakers[1].timing_rebuilt = true;
    const std::string id = sformat("{}", radiators(1).front().id);

    EXPECT_EQ(refused("get_geometry", R"({"anything": 1})"),
              "failed to deserialize parameters: unknown field `anything`, expected no arguments at all");
    EXPECT_EQ(ok("get_geometry"),
              "## Geometry\n\nCalculation distance: 2000 mm (results rebuilt as heard from there).\n"
              "\n### Enclosure 1 \"Speaker\"\n- System reference\n"
              "- Shape: box 300 × 500 × 320 mm (W × H × D), rhomboid 5.0°; front edges chamfer 18 mm at 45°\n"
              "- Reference point (the microphone's 0°): 0 mm right of and 0 mm above the front's centre\n"
              "- Rotation correction: on, a point source: the boundary elements do not solve this enclosure (a "
              "leaning or tilted box)\n"
              "- Floor: not given (free space)\n"
              "- Horizontal: turntable axis 0 mm behind the front, 0 mm right of the front's centre, microphone at "
              "1000 mm\n"
              "- Vertical: lying on its right flank, turntable axis 40 mm behind the front, 12 mm below the front's "
              "centre, microphone at 1000 mm\n"
              "- Driver 1 Woofer: radiator 3 (vent): back face, u 0 mm, v -120 mm, slot 150 × 20 mm (30 cm²)\n"
              "- Driver 2 Tweeter: radiator " +
                  id +
                  " (cone \"Dome\"): front face, u 0 mm, v 0 mm, Sd 8 cm² (timing rebuilt)\n"
                  "\nFrames: mm; on the front and back faces u is across (to the right seen from the front), v up "
                  "from the face's centre; on the sides u runs along the side, v up; on the top and bottom u across, "
                  "v toward the back.");

    project::Project bare = project;
    bare.speaker_geometry = {};
    EXPECT_EQ(describe_geometry(bare),
              "## Geometry\n\nCalculation distance: off (each enclosure's measurement distance).\n"
              "\nNo enclosure yet.\n\nFrames: mm; on the front and back faces u is across (to the "
              "right seen from the front), v up from the face's centre; on the sides u runs along "
              "the side, v up; on the top and bottom u across, v toward the back.");
}

TEST_F(GeometryTools, TheReportTellsHowTheRotationIsCorrected) {
    enclosure().floor_mm = 0.0;
    enclosure().horizontal.mic_on_floor = true;
    enclosure().vertical.source = project::PoseSource::CopyOfHorizontal;
    enclosure().vertical.axis_depth_mm = 99;
    const std::string report = ok("get_geometry");
    EXPECT_THAT(report, HasSubstr("- Rotation correction: on, a point source: the boundary elements do not solve this "
                                  "enclosure (no cone placed with its Sd); the targets in free space"));
    EXPECT_THAT(report, HasSubstr("microphone at 1000 mm along the floor from the front face (the microphone on the "
                                  "floor)\n- Vertical: copies of the horizontal measurements\n"));
    EXPECT_THAT(report, HasSubstr("- Floor: its bottom 0 mm above it while measured standing, the far-field "
                                  "microphone on it: "));

    settings.nearfield_boundary_elements = false;
    run_until_at_rest();
    enclosure().shape = project::Sphere{150};
    EXPECT_THAT(ok("get_geometry"), HasSubstr("- Rotation correction: on, a point source (the boundary elements are "
                                              "off: preference nearfield_boundary_elements); the targets"));
    // Off, the calculation distance still carries the measurements, as the report's first line says.
    enclosure().correct_rotation = false;
    ASSERT_TRUE(geometry().calculation_distance_mm);
    const std::string off = ok("get_geometry");
    EXPECT_THAT(off, HasSubstr("Calculation distance: 2000 mm (results rebuilt as heard from there).\n"));
    EXPECT_THAT(off, HasSubstr("- Rotation correction: off\n"));
}

// The woofer at the front's centre, measured on a table that turned 60 mm behind it and 25 mm to its right, in a pose
// that gives no axis: the report says where the correction placed it, for the tweeter too, which turned with it.
TEST_F(GeometryTools, TheReportGivesTheAxisThatTheTimesOfFlightPlaced) {
    enclosure().shape = project::Parallelepiped{300, 400, 250};
    enclosure().horizontal.mic_distance_mm = 2000.0;
    enclosure().vertical.source = project::PoseSource::CopyOfHorizontal;
    project::Driver& woofer = project.speakers[0];
    woofer.init_fs = 48'000;
    woofer.measurements.clear();
    const mesh::Vec3 axis_mm{25, 0, 65};
    for (int angle = -180; angle < 180; angle += 15) {
        const double a = angle * std::numbers::pi / 180.0;
        const mesh::Vec3 d = mesh::Vec3{0, 0, 2125} - axis_mm;
        const mesh::Vec3 microphone =
            axis_mm + mesh::Vec3{d.x * std::cos(a) - d.z * std::sin(a), 0, d.x * std::sin(a) + d.z * std::cos(a)};
        // A band-limited impulse at the time of flight, between samples.
        const double arrival = 100.0 + length(microphone - mesh::Vec3{0, 0, 125}) / 343'000.0 * 48'000.0;
        std::vector<double> ir(2048);
        for (std::size_t n = 0; n < ir.size(); ++n)
            if (const double t = static_cast<double>(n) - arrival; std::abs(t) < 32.0)
                ir[n] = (t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t)) *
                        (0.5 + 0.5 * std::cos(std::numbers::pi * t / 32.0));
        project::OffAxisMeasurement& measured = woofer.measurements.emplace_back();
        measured.horizontal_angle = angle;
        measured.raw_spk_ir = Samples(std::move(ir));
        measured.windowed_ir = measured.raw_spk_ir;
    }
    // Within a millimetre: a fit to times of flight.
    const std::string report = ok("get_geometry");
    for (const std::string_view driver : {"Woofer", "Tweeter"})
        EXPECT_THAT(report,
                    testing::ContainsRegex(std::string(driver) +
                                           ": radiator [0-9]+ \\(cone\\): front face, u 0 mm, v 0 mm; "
                                           "turntable axis placed from its enclosure's times of flight \\(the pose "
                                           "gives "
                                           "none; the measurements are rebuilt about the reference point\\): "
                                           "horizontal 60 mm behind the front, 2[45] mm right of its centre\n"));
}

TEST_F(GeometryTools, ListeningPointsInsideTheBoxAreWarnedOf) {
    geometry().calculation_distance_mm = 200.0;
    EXPECT_THAT(ok("get_geometry"),
                HasSubstr("Warning: listening points inside Speaker (horizontal plane, 142° to -142°): from 330 mm on, "
                          "the circle stays outside it.\n"));
}

TEST_F(GeometryTools, RefusedCallsChangeNothing) {
    const project::SpeakerGeometry before = geometry();
    const std::vector<Radiator> woofer = radiators(0);
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"enclosure": "new", "name": "Sub"})", "A new enclosure needs its drivers: drivers, e.g. [1, 2]."},
        {R"({"enclosure": "new", "drivers": [1], "remove": true})", "remove: an existing enclosure."},
        {R"({"calculation_distance_mm": 50})", "calculation_distance_mm 50: 100 to 20000 mm, or 0 for off."},
        {R"({"name": "x"})", "enclosure: its id or name (see get_geometry), or \"new\" with drivers to mount in it."},
        {R"({"enclosure": 7})", "No enclosure 7: the enclosures are 1 \"Speaker\"."},
        {R"({"enclosure": " 1", "remove": true})",
         "Woofer, Tweeter sit in it: mount them in another enclosure first (set_driver_geometry, or set_enclosure "
         "with drivers); an enclosure no driver uses goes away by itself."},
        {R"({"enclosure": 1, "name": "  "})", "name: not empty."},
        {R"({"enclosure": 1, "shape": {"type": " Cube"}})", "shape.type \"cube\": \"box\" or \"sphere\"."},
        {R"({"enclosure": 1, "shape": {"width_mm": 10}})", "width_mm must be between 20 and 5000 mm (got 10)."},
        {R"({"enclosure": 1, "baffle_edge": {"type": "bevel"}})",
         "baffle_edge.type: \"sharp\", \"chamfer\" (depth_mm, angle_deg) or \"round\" (radius_mm)."},
        {R"({"enclosure": 1, "baffle_edge": {"type": "chamfer", "angle_deg": 90}})",
         "angle_deg must be between 5 and 85° (got 90)."},
        {R"({"enclosure": 1, "horizontal_pose": {"source": "copy_of_horizontal"}})",
         "horizontal_pose.source \"copy_of_horizontal\": \"turntable\"."},
        {R"({"enclosure": 1, "vertical_pose": {"source": "Floor"}})",
         "vertical_pose.source \"floor\": \"turntable\" or \"copy_of_horizontal\"."},
        {R"({"enclosure": 1, "horizontal_pose": {"lying_on": "left"}})",
         "vertical_pose.lying_on: \"left\" or \"right\" (the flank on the turntable)."},
        {R"({"enclosure": 1, "vertical_pose": {"mic_on_floor": true}})",
         "vertical_pose.mic_on_floor: the microphone lies on the floor for the horizontal plane only."},
        {R"({"enclosure": 1, "horizontal_pose": {"mic_on_floor": true}})",
         "horizontal_pose.mic_on_floor needs floor_mm: how high the enclosure's bottom stood above the floor (0 on "
         "it)."},
        {R"({"enclosure": 1, "floor_mm": -1})", "floor_mm must be between 0 and 5000 mm (got -1)."},
        {R"({"enclosure": 1, "placement": {"yaw_deg": 181}})", "yaw_deg must be between -180 and 180° (got 181)."},
        {R"({"enclosure": "new", "drivers": [1], "aim_driver": 2})",
         "Tweeter is not in this enclosure: the microphone can only be aimed at one of its drivers."},
        {R"({"driver": 1, "radiators": [{"id": 7}]})", ""},
        {R"({"driver": 1, "radiators": [{"kind": "horn"}]})",
         "kind \"horn\": \"cone\", \"vent\" or \"passive_radiator\"."},
        {R"({"driver": 1, "radiators": [{"u_mm": 5}]})",
         "A new radiator needs its kind: \"cone\", \"vent\" or \"passive_radiator\"."},
        {R"({"driver": 1, "radiators": [{"kind": "vent"}, {"kind": "cone", "theta_deg": 30}]})",
         "On a box, a radiator's position is face, u_mm and v_mm."},
        {R"({"driver": 1, "radiators": [{"kind": "cone", "slot_width_mm": 100}]})",
         "Only a vent can be a slot (slot_width_mm, slot_height_mm)."},
        {R"({"driver": 1, "radiators": [{"kind": "vent", "face": "Side"}]})",
         "face \"side\": front, back, left, right, top or bottom."},
        {R"({"driver": 1, "enclosure": "Box"})", "No enclosure \"Box\": the enclosures are 1 \"Speaker\"."},
    };
    const std::string woofer_cone = sformat("{}", woofer.front().id);
    for (const auto& [arguments, expected] : cases) {
        const std::string tool = arguments.starts_with(R"({"driver")") ? "set_driver_geometry" : "set_enclosure";
        const std::string reason = refused(tool, arguments);
        if (expected.empty())
            EXPECT_EQ(reason, "Woofer has no radiator 7: its radiators are " + woofer_cone + ".");
        else
            EXPECT_EQ(reason, expected) << arguments;
        EXPECT_EQ(geometry(), before) << arguments;
        EXPECT_EQ(radiators(0), woofer) << arguments;
    }
    EXPECT_EQ(history.undo_steps(), 0u);
}

TEST_F(GeometryTools, ANewEnclosureTakesItsDriversAndAnEmptyOneGoesAway) {
    ok("set_enclosure", R"({"enclosure": "NEW", "drivers": [1]})");
    EXPECT_THAT(enclosure_names(), ElementsAre("Speaker", "Enclosure 2"));
    EXPECT_EQ(project.speakers[0].enclosure_id, enclosure(1).id);
    const Enclosure defaults{.id = enclosure(1).id, .name = "Enclosure 2"};
    EXPECT_EQ(enclosure(1), defaults);
    EXPECT_EQ(toast_texts().back(), "Claude: New enclosure Enclosure 2");

    ok("set_driver_geometry", R"({"driver": "tweet", "enclosure": "enclosure 2"})");
    EXPECT_THAT(enclosure_names(), ElementsAre("Enclosure 2"));
    EXPECT_EQ(geometry().system_reference, enclosure().id);
    EXPECT_EQ(refused("set_enclosure", R"({"enclosure": 1, "remove": true})"),
              sformat("No enclosure 1: the enclosures are {} \"Enclosure 2\".", enclosure().id));
}

TEST_F(GeometryTools, AnEnclosureNamedWithDigitsIsFoundByIdFirst) {
    ok("set_enclosure", R"({"enclosure": "new", "drivers": [2], "name": "1"})");
    ok("set_enclosure", R"({"enclosure": "new", "drivers": [1], "name": "Sub"})");
    const auto [first, second] = std::pair(enclosure(0).id, enclosure(1).id);
    ASSERT_THAT(enclosure_names(), ElementsAre("1", "Sub")) << "Speaker went away with its last driver";

    ok("set_enclosure", R"({"enclosure": "1", "correct_rotation": false})");
    EXPECT_FALSE(enclosure(0).correct_rotation) << "no enclosure has the id 1 any more";
    ok("set_enclosure", sformat(R"({{"enclosure": "+{}", "name": "{}"}})", second, first));
    ok("set_enclosure", sformat(R"({{"enclosure": " {} ", "system_reference": true}})", first));
    EXPECT_EQ(geometry().system_reference, first) << "the id before the name";
    ok("set_enclosure", sformat(R"({{"enclosure": {}, "remove": false, "floor_mm": 10}})", second));
    EXPECT_EQ(enclosure(1).floor_mm, 10.0);
    ok("set_enclosure", sformat(R"({{"enclosure": {}, "system_reference": false}})", second));
    EXPECT_EQ(geometry().system_reference, first) << "leaving a system it is not the reference of changes nothing";
}

TEST_F(GeometryTools, AShapeKeepsWhatIsNotGiven) {
    ok("set_enclosure", R"({"enclosure": 1, "shape": {"width_mm": 600, "baffle_tilt_deg": 10, "radius_mm": 1}})");
    EXPECT_EQ(enclosure().shape, project::EnclosureGeometry(project::Parallelepiped{600, 400, 300, {}, 10.0}));
    ok("set_enclosure", R"({"enclosure": 1, "shape": {"baffle_tilt_deg": 0}})");
    EXPECT_EQ(enclosure().shape, project::EnclosureGeometry(project::Parallelepiped{600, 400, 300}));

    ok("set_enclosure", R"({"enclosure": 1, "shape": {"type": "sphere"}})");
    EXPECT_EQ(enclosure().shape, project::EnclosureGeometry(project::Sphere{150}));
    ok("set_enclosure", R"({"enclosure": 1, "shape": {"width_mm": 600, "radius_mm": 90}})");
    EXPECT_EQ(enclosure().shape, project::EnclosureGeometry(project::Sphere{90}));

    ok("set_enclosure", R"({"enclosure": 1, "baffle_edge": {"type": "round"}})");
    EXPECT_EQ(enclosure().baffle_edge, project::BaffleEdgeTreatment(project::RoundEdge{20}));
    ok("set_enclosure", R"({"enclosure": 1, "baffle_edge": {"type": "chamfer", "depth_mm": 12}})");
    EXPECT_EQ(enclosure().baffle_edge, project::BaffleEdgeTreatment(project::ChamferEdge{12, 45}));
}

TEST_F(GeometryTools, TheReferencePointIsSetByHandOrFollowsADriver) {
    radiators(1).front().position = project::OnFace{.u_mm = 10, .v_mm = 150};
    ok("set_enclosure", R"({"enclosure": 1, "aim_driver": "Tweeter"})");
    EXPECT_EQ(std::pair(enclosure().reference_u_mm, enclosure().reference_v_mm), std::pair(10.0, 150.0));
    EXPECT_THAT(ok("get_geometry"), HasSubstr("10 mm right of and 150 mm above the front's centre, aimed at Tweeter "
                                              "(follows its cones)\n"));

    ok("set_enclosure", R"({"enclosure": 1, "reference_point": {}})");
    EXPECT_FALSE(enclosure().aim_driver);
    EXPECT_EQ(enclosure().reference_v_mm, 150.0);

    radiators(1).front().position = project::OnFace{.face = project::EnclosureFace::Top};
    EXPECT_EQ(refused("set_enclosure", R"({"enclosure": 1, "aim_driver": 2})"),
              "Tweeter has no cone on the front: the microphone cannot be aimed at it.");
}

TEST_F(GeometryTools, TheCalculationDistanceAlone) {
    ok("set_enclosure", R"({"calculation_distance_mm": 0})");
    EXPECT_FALSE(geometry().calculation_distance_mm);
    EXPECT_EQ(toast_texts().back(), "Claude: Calculation distance off");
    for (const double distance_mm : {100.0, 20000.0}) {
        ok("set_enclosure", sformat(R"({{"calculation_distance_mm": {}}})", distance_mm));
        EXPECT_EQ(geometry().calculation_distance_mm, distance_mm);
    }
    EXPECT_EQ(toast_texts().back(), "Claude: Calculation distance 20000 mm");
}

TEST_F(GeometryTools, RadiatorsAreAddedChangedAndRemoved) {
    const std::string report = ok("set_driver_geometry", R"({"driver": 1, "radiators": [
        {"kind": " Port ", "face": "back", "v_mm": -120, "slot_width_mm": 150, "slot_height_mm": 20, "sd_cm2": 99},
        {"kind": "vent", "sd_cm2": 30}]})");
    ASSERT_EQ(radiators(0).size(), 3u);
    const Radiator& slot = radiators(0)[1];
    EXPECT_EQ(slot.sd_cm2, 30.0);
    EXPECT_THAT(report, HasSubstr(sformat("radiator {} (vent): back face, u 0 mm, v -120 mm, slot 150 × 20 mm (30 cm²)",
                                          slot.id)));
    EXPECT_EQ(toast_texts().back(), "Claude: Woofer's geometry (2 radiator(s) added)");

    const std::uint32_t round_vent = radiators(0)[2].id;
    ok("set_driver_geometry",
       sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "slot_width_mm": 100}}]}})", round_vent));
    const auto& widened = std::get<project::RectangleOpening>(radiators(0)[2].opening);
    EXPECT_EQ(widened.width_mm, 100.0);
    EXPECT_NEAR(widened.height_mm, std::sqrt(3000.0), 1e-9);
    EXPECT_NEAR(radiators(0)[2].sd_cm2, std::sqrt(3000.0), 1e-9);

    const std::uint32_t cone = radiators(0)[0].id;
    EXPECT_EQ(refused("set_driver_geometry",
                      sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "kind": "vent"}}]}})", cone)),
              "A radiator keeps its kind: remove it and add another.");
    ok("set_driver_geometry",
       sformat(
           R"({{"driver": 1, "radiators": [{{"id": {}, "remove": true, "kind": "horn"}}, {{"id": {}, "round": true}}]}})",
           cone, round_vent));
    ASSERT_EQ(radiators(0).size(), 2u);
    EXPECT_EQ(radiators(0)[1].opening, project::Opening(project::RoundOpening{}));
    EXPECT_THAT(call_unchecked("set_driver_geometry", json(R"({"driver": 1, "radiators": 3})")).error(),
                HasSubstr("radiators: a list of radiators to add (kind) or change (id)"));
}

/// A radiator must lie within its face, its circle of its area or its slot whole: one off its face is refused, named
/// by its id, its label and its driver, by the tool and by the editors' edit alike, and nothing changes.
TEST_F(GeometryTools, ARadiatorOffItsFaceIsRefused) {
    ASSERT_EQ(std::get<project::Parallelepiped>(enclosure().shape), project::Parallelepiped{});
    struct Case {
        const char* radiator;
        const char* refusal; ///< Empty where it fits.
    };
    const Case cases[] = {
        {R"("face": "front", "u_mm": 200)", "Cone of Woofer does not fit on the front face of Speaker, 250 × 400 mm"},
        {R"("face": "front", "u_mm": 100, "sd_cm2": 50)", "Cone of Woofer does not fit on the front face"},
        {R"("face": "front", "u_mm": 85, "sd_cm2": 50)", ""},
        {R"("face": "left", "u_mm": 140, "sd_cm2": 30)", "Cone of Woofer does not fit on the left face of Speaker, "
                                                         "300 × 400 mm"},
        {R"("face": "top", "v_mm": -130, "sd_cm2": 30)", "does not fit on the top face of Speaker, 250 × 300 mm"},
        {R"("face": "bottom", "v_mm": 100, "sd_cm2": 30)", ""},
    };
    const std::uint32_t cone = radiators(0).front().id;
    for (const Case& c : cases) {
        const std::vector<Radiator> before = radiators(0);
        const std::string call =
            sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "label": "Cone", {}}}]}})", cone, c.radiator);
        if (*c.refusal == '\0') {
            ok("set_driver_geometry", call);
            continue;
        }
        const std::string reason = refused("set_driver_geometry", call);
        EXPECT_THAT(reason, testing::StartsWith(sformat("Radiator {}: ", cone))) << c.radiator;
        EXPECT_THAT(reason, HasSubstr(c.refusal)) << c.radiator;
        EXPECT_EQ(radiators(0), before) << c.radiator;
    }

    Radiator moved = radiators(0).front();
    moved.position = project::OnFace{.u_mm = 130.0};
    const PhraseResult<project::Change> edited = app::change_radiator(project, 0, moved);
    ASSERT_FALSE(edited);
    EXPECT_THAT(edited.error().en, HasSubstr("Cone of Woofer does not fit on the front face of Speaker"));
    EXPECT_NE(radiators(0).front(), moved);
}

/// A leaning or tilted box's faces are parallelograms, and a sphere holds a radiator no wider than itself. The
/// distances are those of a 30 cm² cone (30.90 mm of radius) to the edges of a 250 × 400 × 300 mm box: on the left
/// face of a box tilted by 20°, (150 - u) cos 20°; on the top of one leaning by 20°, whose front edge lies
/// 150 tan 20° = 54.6 mm to the right of its back, (125 - |u + v 54.6 / 150|) cos 20°.
TEST_F(GeometryTools, OnEveryShapeARadiatorMustLieOnItsEnclosure) {
    struct Case {
        const char* shape;
        const char* radiator;
        const char* refusal; ///< Empty where it fits.
    };
    const Case cases[] = {
        {R"("baffle_tilt_deg": 20)", R"("face": "left", "u_mm": 117, "sd_cm2": 30)", ""}, // 31.01 mm to the edge
        {R"("baffle_tilt_deg": 20)", R"("face": "left", "u_mm": 119, "sd_cm2": 30)",
         "Cone of Woofer does not fit on the left face of Speaker"}, // 29.13 mm, where an upright box has 31 mm
        {R"("baffle_tilt_deg": 20)", R"("face": "front", "v_mm": 169, "sd_cm2": 30)", ""}, // the front stays upright
        {R"("rhomboid_angle_deg": 20)", R"("face": "top", "u_mm": 92, "sd_cm2": 30)", ""}, // 31.0 mm
        {R"("rhomboid_angle_deg": 20)", R"("face": "top", "u_mm": 93, "sd_cm2": 30)",
         "Cone of Woofer does not fit on the top face of Speaker"},                                       // 30.07 mm
        {R"("rhomboid_angle_deg": 20)", R"("face": "top", "u_mm": 120, "v_mm": -100, "sd_cm2": 30)", ""}, // 38.9 mm
        {R"("rhomboid_angle_deg": 20)", R"("face": "top", "u_mm": -70, "v_mm": -100, "sd_cm2": 30)",
         "does not fit on the top face"},                                                 // 17.5 mm
        {R"("type": "sphere", "radius_mm": 50)", R"("theta_deg": 90, "sd_cm2": 78)", ""}, // 49.8 mm of radius
        {R"("type": "sphere", "radius_mm": 50)", R"("theta_deg": 0, "sd_cm2": 79)",
         "Cone of Woofer is wider than the sphere Speaker, of radius 50 mm"}, // 50.1 mm
    };
    const std::uint32_t cone = radiators(0).front().id;
    for (const Case& c : cases) {
        ok("set_enclosure", sformat(R"({{"enclosure": 1, "shape": {{{}}}}})", c.shape));
        const std::string call =
            sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "label": "Cone", {}}}]}})", cone, c.radiator);
        if (*c.refusal == '\0') {
            ok("set_driver_geometry", call);
        } else {
            const std::vector<Radiator> before = radiators(0);
            EXPECT_THAT(refused("set_driver_geometry", call), HasSubstr(c.refusal)) << c.shape << c.radiator;
            EXPECT_EQ(radiators(0), before) << c.shape << c.radiator;
        }
        ok("set_enclosure", R"({"enclosure": 1, "shape": {"type": "box", "rhomboid_angle_deg": 0,
                                "baffle_tilt_deg": 0}})");
        ok("set_driver_geometry", sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "face": "front", "u_mm": 0,
                                               "v_mm": 0}}]}})",
                                          cone));
    }
}

TEST_F(GeometryTools, MountingADriverWithoutRadiatorsGivesItACone) {
    const std::size_t steps = history.undo_steps();
    EXPECT_THAT(ok("set_driver_geometry", R"({"driver": 1})"), Not(HasSubstr("Enclosure 2")));
    EXPECT_EQ(history.undo_steps(), steps) << "nothing to change, nothing announced";

    ok("set_enclosure", R"({"enclosure": "new", "drivers": [1], "reference_point": {"v_mm": -50}})");
    const std::uint32_t second = enclosure(1).id;
    radiators(1).clear();
    ok("set_driver_geometry", sformat(R"({{"driver": 2, "enclosure": {}, "timing_rebuilt": true}})", second));
    ASSERT_EQ(radiators(1).size(), 1u);
    EXPECT_EQ(radiators(1).front().position, project::ElementPosition(project::OnFace{.v_mm = -50}));
    EXPECT_TRUE(project.speakers[1].timing_rebuilt);
    EXPECT_THAT(enclosure_names(), ElementsAre("Enclosure 2")) << "the first lost its last driver";

    radiators(1).clear();
    ok("set_enclosure", R"({"enclosure": "new", "drivers": [1]})");
    ok("set_driver_geometry", R"({"driver": 2, "enclosure": "Enclosure 2", "radiators": []})");
    EXPECT_TRUE(radiators(1).empty());
}

TEST_F(GeometryTools, ARadiatorsLabelIsHeldToTheNameRule) {
    const std::vector<Radiator> before = radiators(0);
    const std::uint32_t cone = before.front().id;
    for (const std::string& label : {std::string(101, 'x'), std::string("a\\u001b[2J"), std::string("a\\nb")}) {
        EXPECT_THAT(refused("set_driver_geometry",
                            sformat(R"({{"driver": 1, "radiators": [{{"id": {}, "label": "{}"}}]}})", cone, label)),
                    HasSubstr("label: "))
            << label;
        EXPECT_THAT(refused("set_driver_geometry",
                            sformat(R"({{"driver": 1, "radiators": [{{"kind": "vent", "label": "{}"}}]}})", label)),
                    HasSubstr("label: "))
            << label;
        EXPECT_EQ(radiators(0), before) << label;
    }
}

TEST_F(GeometryTools, OnASphereRadiatorsArePlacedInDegrees) {
    ok("set_enclosure", R"({"enclosure": 1, "shape": {"type": "sphere"}})");
    ok("set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "cone", "theta_deg": 30, "label": " Mid "}]})");
    EXPECT_EQ(radiators(0).back().position, project::ElementPosition(project::OnSphere{30, 0}));
    EXPECT_EQ(radiators(0).back().label, "Mid");
    EXPECT_THAT(refused("set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "cone", "face": "front"}]})"),
                HasSubstr("On a sphere, a radiator's position is theta_deg"));
    EXPECT_THAT(refused("set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "cone", "theta_deg": 190}]})"),
                HasSubstr("theta_deg must be between 0 and 180° (got 190)."));
}

TEST_F(GeometryTools, ARoomCalibrationHasNoGeometry) {
    project.mode = project::RoomCalibration{};
    for (const auto& [tool, arguments] : {std::pair{"get_geometry", "{}"},
                                          {"set_enclosure", R"({"enclosure": 1})"},
                                          {"set_driver_geometry", R"({"driver": 1})"}})
        EXPECT_EQ(refused(tool, arguments), "In Room Calibration mode, each measurement is a listening "
                                            "position: the enclosure geometry does not apply.");
}

} // namespace
} // namespace korvel::agent
