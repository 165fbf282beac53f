#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "app/tests/support/test_app.h"
#include "project/enclosures.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using project::Change;
using project::Enclosure;
using project::OnFace;
using project::Radiator;
using testing::ElementsAre;
using testing::HasSubstr;

/// A two-way loudspeaker in one enclosure, at rest with an empty history.
struct TwoWay : TestApp {
    TwoWay() {
        open(project::project_of(2));
        box = project.speaker_geometry.enclosures.front().id;
    }

    /// Makes an edit as a window does in a frame, reports what it returned, and lets it become its undo step.
    template <class Edit>
    void frame_edit(Edit&& edit) {
        frame([&] { editing.changed |= edit(); });
        run_until_at_rest();
    }

    Enclosure& enclosure(std::uint32_t id) { return *project.speaker_geometry.find_enclosure(id); }
    std::vector<std::uint32_t> enclosure_ids() const {
        std::vector<std::uint32_t> ids;
        for (const Enclosure& each : project.speaker_geometry.enclosures)
            ids.push_back(each.id);
        return ids;
    }

    std::uint32_t box = 0;
};

TEST(GeometryEdits, EachEditIsOneUndoStepOfItsOwn) {
    TwoWay app;
    app.frame_edit([&] { return set_floor(app.project, app.box, 300.0); });
    app.frame_edit([&] { return rename_enclosure(app.project, app.box, "  Main  ").value(); });
    EXPECT_EQ(app.enclosure(app.box).name, "Main");
    EXPECT_EQ(app.history.undo_steps(), 2u);

    ASSERT_TRUE(apply_undo(app.history_context()));
    app.run_until_at_rest();
    EXPECT_EQ(app.enclosure(app.box).name, "Speaker");
    EXPECT_EQ(app.enclosure(app.box).floor_mm, 300.0);
}

TEST(GeometryEdits, MountingInANewEnclosureLeavesAnEmptyOneBehindAndGivesACone) {
    TwoWay app;
    const std::uint32_t woofer_box = app.box;
    app.project.speakers[1].radiators.clear();
    Enclosure fields;
    fields.reference_v_mm = -80.0;
    const std::uint32_t tweeter_box = add_enclosure(app.project, fields).id;
    EXPECT_EQ(app.enclosure(tweeter_box).name, "Enclosure 2");
    EXPECT_EQ(app.enclosure(tweeter_box).reference_v_mm, -80.0);

    EXPECT_EQ(mount_driver_in_enclosure(app.project, 1, tweeter_box),
              Change::Geometry | Change::Measurements | project::stale_results(app.project.drivers()));
    EXPECT_EQ(mount_driver_in_enclosure(app.project, 1, tweeter_box), Change::None) << "mounted already";
    const Radiator& cone = app.project.speakers[1].radiators.at(0);
    EXPECT_EQ(cone.position, project::ElementPosition(OnFace{.v_mm = -80.0}));
    EXPECT_EQ(cone.kind, project::NearFieldElementKind::Driver);
    EXPECT_THAT(app.enclosure_ids(), ElementsAre(woofer_box, tweeter_box));

    EXPECT_EQ(mount_driver_in_enclosure(app.project, 0, tweeter_box),
              Change::Geometry | Change::Measurements | project::stale_results(app.project.drivers()));
    EXPECT_THAT(app.enclosure_ids(), ElementsAre(tweeter_box));
    EXPECT_EQ(app.project.speaker_geometry.system_reference, tweeter_box) << "the only enclosure is the reference";
    EXPECT_FALSE(app.project.need_update) << "the commit raises the recompute, not the edit";
}

TEST(GeometryEdits, AnEnclosureInUseIsNotRemoved) {
    TwoWay app;
    const std::uint32_t spare = add_enclosure(app.project, {.name = "Spare"}).id;
    const Result<Change> refused = remove_enclosure(app.project, app.box);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("Driver 1, Driver 2 sit in it"));
    EXPECT_EQ(drivers_in_enclosure(app.project, app.box), (std::vector<std::size_t>{0, 1}));

    ASSERT_TRUE(remove_enclosure(app.project, spare));
    EXPECT_THAT(app.enclosure_ids(), ElementsAre(app.box));
    EXPECT_FALSE(remove_enclosure(app.project, spare));
}

TEST(GeometryEdits, TheFloorAndTheMicrophoneOnItGoTogether) {
    TwoWay app;
    project::MeasurementPose on_floor;
    on_floor.mic_on_floor = true;
    EXPECT_FALSE(set_measurement_pose(app.project, app.box, MeasurementAxis::Horizontal, on_floor)) << "no floor yet";
    EXPECT_FALSE(set_measurement_pose(app.project, app.box, MeasurementAxis::Vertical, on_floor));

    std::ignore = set_floor(app.project, app.box, 0.0);
    ASSERT_TRUE(set_measurement_pose(app.project, app.box, MeasurementAxis::Horizontal, on_floor));
    EXPECT_TRUE(app.enclosure(app.box).horizontal.mic_on_floor);
    std::ignore = set_floor(app.project, app.box, 250.0);
    EXPECT_TRUE(app.enclosure(app.box).horizontal.mic_on_floor) << "a new height keeps the microphone down";
    std::ignore = set_floor(app.project, app.box, std::nullopt);
    EXPECT_FALSE(app.enclosure(app.box).horizontal.mic_on_floor);
}

TEST(GeometryEdits, TheReferencePointFollowsTheDriverItAimsAt) {
    TwoWay app;
    project::Driver& tweeter = app.project.speakers[1];
    tweeter.radiators = {{.id = 50, .position = OnFace{.u_mm = 10.0, .v_mm = 120.0}, .sd_cm2 = 8.0}};
    ASSERT_TRUE(aim_reference_at_driver(app.project, app.box, 1));
    EXPECT_EQ(app.enclosure(app.box).reference_v_mm, 120.0);

    ASSERT_TRUE(change_radiator(app.project, 1, {.id = 50, .position = OnFace{.v_mm = 140.0}, .sd_cm2 = 8.0}));
    EXPECT_EQ(app.enclosure(app.box).reference_v_mm, 140.0);

    std::ignore = set_reference_point(app.project, app.box, 0.0, 20.0);
    EXPECT_FALSE(app.enclosure(app.box).aim_driver);
    EXPECT_EQ(app.enclosure(app.box).reference_v_mm, 20.0);

    app.project.speakers[1].radiators.front().position = OnFace{.face = project::EnclosureFace::Back};
    EXPECT_THAT(aim_reference_at_driver(app.project, app.box, 1).error(), HasSubstr("has no cone on the front"));
    const std::uint32_t other = add_enclosure(app.project).id;
    EXPECT_THAT(aim_reference_at_driver(app.project, other, 0).error(), HasSubstr("is not in this enclosure"));
}

TEST(GeometryEdits, RadiatorsKeepTheirKindAndTakeIdsFromTheGeometry) {
    TwoWay app;
    const std::uint32_t vent =
        add_radiator(app.project, 0, {.kind = project::NearFieldElementKind::Vent, .sd_cm2 = 30.0}).id;
    EXPECT_EQ(vent + 1, app.project.speaker_geometry.next_id);
    EXPECT_THAT(change_radiator(app.project, 0, {.id = vent}).error(), HasSubstr("keeps its kind"));
    EXPECT_THAT(change_radiator(app.project, 0, {.id = 999}).error(), HasSubstr("has no radiator 999"));

    EXPECT_EQ(remove_radiator(app.project, 0, vent),
              Change::Geometry | Change::Measurements | project::stale_results(app.project.drivers()));
    EXPECT_EQ(remove_radiator(app.project, 0, vent), Change::None) << "gone already";
    EXPECT_EQ(app.project.speakers[0].radiators.size(), 1u);
    std::ignore = set_radiators(app.project, 0, {{}, {.kind = project::NearFieldElementKind::PassiveRadiator}});
    const std::vector<Radiator>& radiators = app.project.speakers[0].radiators;
    ASSERT_EQ(radiators.size(), 2u);
    EXPECT_EQ(radiators[1].id, radiators[0].id + 1);
}

TEST(GeometryEdits, TheSystemReferenceAndTheCalculationDistance) {
    TwoWay app;
    const std::uint32_t second = add_enclosure(app.project).id;
    std::ignore = set_system_reference(app.project, second, true);
    EXPECT_EQ(app.project.speaker_geometry.system_reference, second);
    std::ignore = set_system_reference(app.project, app.box, false);
    EXPECT_EQ(app.project.speaker_geometry.system_reference, second) << "only its own reference is cleared";
    std::ignore = set_system_reference(app.project, second, false);
    EXPECT_FALSE(app.project.speaker_geometry.system_reference);

    std::ignore = set_calculation_distance(app.project, std::nullopt);
    EXPECT_FALSE(app.project.speaker_geometry.calculation_distance_mm);
}

} // namespace
} // namespace korvel::app
