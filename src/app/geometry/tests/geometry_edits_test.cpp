#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "app/tests/support/commit_rig.h"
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
struct TwoWay : CommitRig {
    TwoWay() : CommitRig(project::project_of(2)) { box = project.speaker_geometry.enclosures.front().id; }

    /// Makes an edit as a window does, reports what it returned, and lets the commit make it its undo step.
    template <class Edit>
    void frame_edit(Edit&& edit) {
        editing.changed |= edit();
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
    TwoWay rig;
    rig.frame_edit([&] { return set_floor(rig.project, rig.box, 300.0); });
    rig.frame_edit([&] { return rename_enclosure(rig.project, rig.box, "  Main  ").value(); });
    EXPECT_EQ(rig.enclosure(rig.box).name, "Main");
    EXPECT_EQ(rig.history.undo_steps(), 2u);

    ASSERT_TRUE(apply_undo(rig.history_context()));
    rig.run_until_at_rest();
    EXPECT_EQ(rig.enclosure(rig.box).name, "Speaker");
    EXPECT_EQ(rig.enclosure(rig.box).floor_mm, 300.0);
}

TEST(GeometryEdits, MountingInANewEnclosureLeavesAnEmptyOneBehindAndGivesACone) {
    TwoWay rig;
    const std::uint32_t woofer_box = rig.box;
    rig.project.speakers[1].radiators.clear();
    Enclosure fields;
    fields.reference_v_mm = -80.0;
    const std::uint32_t tweeter_box = add_enclosure(rig.project, fields).id;
    EXPECT_EQ(rig.enclosure(tweeter_box).name, "Enclosure 2");
    EXPECT_EQ(rig.enclosure(tweeter_box).reference_v_mm, -80.0);

    EXPECT_EQ(mount_driver_in_enclosure(rig.project, 1, tweeter_box),
              Change::Geometry | Change::Measurements | project::stale_results(rig.project.drivers()));
    EXPECT_EQ(mount_driver_in_enclosure(rig.project, 1, tweeter_box), Change::None) << "mounted already";
    const Radiator& cone = rig.project.speakers[1].radiators.at(0);
    EXPECT_EQ(cone.position, project::ElementPosition(OnFace{.v_mm = -80.0}));
    EXPECT_EQ(cone.kind, project::NearFieldElementKind::Driver);
    EXPECT_THAT(rig.enclosure_ids(), ElementsAre(woofer_box, tweeter_box));

    EXPECT_EQ(mount_driver_in_enclosure(rig.project, 0, tweeter_box),
              Change::Geometry | Change::Measurements | project::stale_results(rig.project.drivers()));
    EXPECT_THAT(rig.enclosure_ids(), ElementsAre(tweeter_box));
    EXPECT_EQ(rig.project.speaker_geometry.system_reference, tweeter_box) << "the only enclosure is the reference";
    EXPECT_FALSE(rig.project.need_update) << "the commit raises the recompute, not the edit";
}

TEST(GeometryEdits, AnEnclosureInUseIsNotRemoved) {
    TwoWay rig;
    const std::uint32_t spare = add_enclosure(rig.project, {.name = "Spare"}).id;
    const PhraseResult<Change> refused = remove_enclosure(rig.project, rig.box);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().en, HasSubstr("Driver 1, Driver 2 sit in it"));
    EXPECT_EQ(drivers_in_enclosure(rig.project, rig.box), (std::vector<std::size_t>{0, 1}));

    ASSERT_TRUE(remove_enclosure(rig.project, spare));
    EXPECT_THAT(rig.enclosure_ids(), ElementsAre(rig.box));
    EXPECT_FALSE(remove_enclosure(rig.project, spare));
}

TEST(GeometryEdits, TheFloorAndTheMicrophoneOnItGoTogether) {
    TwoWay rig;
    project::MeasurementPose on_floor;
    on_floor.mic_on_floor = true;
    EXPECT_FALSE(set_measurement_pose(rig.project, rig.box, MeasurementAxis::Horizontal, on_floor)) << "no floor yet";
    EXPECT_FALSE(set_measurement_pose(rig.project, rig.box, MeasurementAxis::Vertical, on_floor));

    std::ignore = set_floor(rig.project, rig.box, 0.0);
    ASSERT_TRUE(set_measurement_pose(rig.project, rig.box, MeasurementAxis::Horizontal, on_floor));
    EXPECT_TRUE(rig.enclosure(rig.box).horizontal.mic_on_floor);
    std::ignore = set_floor(rig.project, rig.box, 250.0);
    EXPECT_TRUE(rig.enclosure(rig.box).horizontal.mic_on_floor) << "a new height keeps the microphone down";
    std::ignore = set_floor(rig.project, rig.box, std::nullopt);
    EXPECT_FALSE(rig.enclosure(rig.box).horizontal.mic_on_floor);
}

TEST(GeometryEdits, TheReferencePointFollowsTheDriverItAimsAt) {
    TwoWay rig;
    project::Driver& tweeter = rig.project.speakers[1];
    tweeter.radiators = {{.id = 50, .position = OnFace{.u_mm = 10.0, .v_mm = 120.0}, .sd_cm2 = 8.0}};
    ASSERT_TRUE(aim_reference_at_driver(rig.project, rig.box, 1));
    EXPECT_EQ(rig.enclosure(rig.box).reference_v_mm, 120.0);

    ASSERT_TRUE(change_radiator(rig.project, 1, {.id = 50, .position = OnFace{.v_mm = 140.0}, .sd_cm2 = 8.0}));
    EXPECT_EQ(rig.enclosure(rig.box).reference_v_mm, 140.0);

    std::ignore = set_reference_point(rig.project, rig.box, 0.0, 20.0);
    EXPECT_FALSE(rig.enclosure(rig.box).aim_driver);
    EXPECT_EQ(rig.enclosure(rig.box).reference_v_mm, 20.0);

    rig.project.speakers[1].radiators.front().position = OnFace{.face = project::EnclosureFace::Back};
    EXPECT_THAT(aim_reference_at_driver(rig.project, rig.box, 1).error().en, HasSubstr("has no cone on the front"));
    const std::uint32_t other = add_enclosure(rig.project).id;
    EXPECT_THAT(aim_reference_at_driver(rig.project, other, 0).error().en, HasSubstr("is not in this enclosure"));
}

TEST(GeometryEdits, RadiatorsKeepTheirKindAndTakeIdsFromTheGeometry) {
    TwoWay rig;
    const std::uint32_t vent =
        add_radiator(rig.project, 0, {.kind = project::NearFieldElementKind::Vent, .sd_cm2 = 30.0}).id;
    EXPECT_EQ(vent + 1, rig.project.speaker_geometry.next_id);
    EXPECT_THAT(change_radiator(rig.project, 0, {.id = vent}).error().en, HasSubstr("keeps its kind"));
    EXPECT_THAT(change_radiator(rig.project, 0, {.id = 999}).error().en, HasSubstr("has no radiator 999"));

    // A vent with no place is in no rotation correction: the measurements are not rebuilt for it.
    EXPECT_EQ(remove_radiator(rig.project, 0, vent), Change::Geometry | project::stale_results(rig.project.drivers()));
    EXPECT_EQ(remove_radiator(rig.project, 0, vent), Change::None) << "gone already";
    EXPECT_EQ(rig.project.speakers[0].radiators.size(), 1u);
    // The cone given its area weighs in where the correction puts the driver: they are.
    Radiator cone = rig.project.speakers[0].radiators.front();
    cone.sd_cm2 = 200.0;
    EXPECT_EQ(change_radiator(rig.project, 0, cone),
              Change::Geometry | Change::Measurements | project::stale_results(rig.project.drivers()));
    std::ignore = set_radiators(rig.project, 0, {{}, {.kind = project::NearFieldElementKind::PassiveRadiator}});
    const std::vector<Radiator>& radiators = rig.project.speakers[0].radiators;
    ASSERT_EQ(radiators.size(), 2u);
    EXPECT_EQ(radiators[1].id, radiators[0].id + 1);
}

TEST(GeometryEdits, TheSystemReferenceAndTheCalculationDistance) {
    TwoWay rig;
    const std::uint32_t second = add_enclosure(rig.project).id;
    std::ignore = set_system_reference(rig.project, second, true);
    EXPECT_EQ(rig.project.speaker_geometry.system_reference, second);
    std::ignore = set_system_reference(rig.project, rig.box, false);
    EXPECT_EQ(rig.project.speaker_geometry.system_reference, second) << "only its own reference is cleared";
    std::ignore = set_system_reference(rig.project, second, false);
    EXPECT_FALSE(rig.project.speaker_geometry.system_reference);

    std::ignore = set_calculation_distance(rig.project, std::nullopt);
    EXPECT_FALSE(rig.project.speaker_geometry.calculation_distance_mm);
}

} // namespace
} // namespace korvel::app
