#include "app/driver_list.h"
#include "app/history/undo.h"
#include "app/splice/splice_edits.h"
#include "base/format.h"
#include "project/tests/support/sample_projects.h"
#include "ui/splice/splice_frame.h"
#include "ui/splice/splice_host.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using project::SpliceWizardStep;

class SpliceWizard : public testing::Test {
protected:
    SpliceWizard() { korvel.open(project::project_of(3)); }

    void open_wizard(std::size_t driver) {
        app::open_splice_window(korvel.app.splice_windows, korvel.app.project, driver);
        korvel.run_until_at_rest();
    }
    /// The drivers whose wizard is shown.
    std::vector<std::size_t> shown() const {
        std::vector<std::size_t> drivers;
        for (std::size_t index = 0; index < korvel.app.project.speakers.size(); ++index)
            if (korvel.has_window(splice_window_id(index)))
                drivers.push_back(index);
        return drivers;
    }
    std::uint64_t uid_of_wizard() const { return korvel.app.splice_windows.all().front()->driver_uid; }

    TestWindow korvel;
};

TEST_F(SpliceWizard, FollowsItsDriverThroughReorderingRemovalAndUndo) {
    open_wizard(2);
    const std::uint64_t uid = korvel.app.project.speakers[2].uid;
    EXPECT_THAT(shown(), testing::ElementsAre(2));

    korvel.app.editing.changed |= app::swap_drivers(korvel.app.driver_list(), 1, 2);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::ElementsAre(1));

    korvel.app.editing.changed |= app::remove_driver(korvel.app.driver_list(), 0);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::ElementsAre(0));
    EXPECT_EQ(korvel.app.project.speakers[0].uid, uid);

    // Undo brings the removed driver back in front of it: the wizard follows its own driver, not the position.
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    ASSERT_EQ(korvel.app.project.speakers[1].uid, uid);
    EXPECT_THAT(shown(), testing::ElementsAre(1));
    EXPECT_EQ(uid_of_wizard(), uid);

    korvel.app.editing.changed |= app::remove_driver(korvel.app.driver_list(), 1);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::IsEmpty());
    EXPECT_TRUE(korvel.app.splice_windows.all().empty());
}

TEST_F(SpliceWizard, AWizardWhoseDriverUndoTakesAwayCloses) {
    korvel.app.edit([](project::Project& project) { project.speakers.push_back(project::new_driver(3)); });
    open_wizard(3);
    ASSERT_THAT(shown(), testing::ElementsAre(3));
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::IsEmpty());
}

TEST_F(SpliceWizard, ShowingItsStepsTakesNoUndoStepAndKeepsRedo) {
    korvel.app.edit([](project::Project& project) { project.speakers[0].gain = -3.0; });
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    const std::size_t steps = korvel.app.history.undo_steps();
    ASSERT_TRUE(app::can_redo(korvel.app.history, korvel.app.edits));

    open_wizard(0);
    EXPECT_FALSE(korvel.app.project.speakers[0].nearfield_splice)
        << "the splice shown is the wizard's own until edited";
    for (const SpliceWizardStep step : {SpliceWizardStep::ElementCapture, SpliceWizardStep::Geometry,
                                        SpliceWizardStep::Positioning, SpliceWizardStep::Done}) {
        korvel.app.splice_windows.find(0)->state.step = step;
        korvel.run_until_at_rest();
        korvel.advance(1);
    }
    EXPECT_EQ(korvel.app.history.undo_steps(), steps);
    EXPECT_TRUE(app::can_redo(korvel.app.history, korvel.app.edits));
    ASSERT_TRUE(app::apply_redo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_EQ(korvel.app.project.speakers[0].gain, -3.0);
}

TEST_F(SpliceWizard, TheLevelStepNeedsAVentOrASecondElement) {
    project::SpliceProject splice;
    EXPECT_FALSE(level_step_available(splice));
    splice.elements.resize(1);
    EXPECT_FALSE(level_step_available(splice));
    splice.elements[0].kind = project::NearFieldElementKind::PassiveRadiator;
    EXPECT_TRUE(level_step_available(splice));
    splice.elements[0].kind = project::NearFieldElementKind::Driver;
    splice.elements.resize(2);
    EXPECT_TRUE(level_step_available(splice));

    // Left on it, the wizard goes back to the first step once there is nothing to level.
    splice.elements.resize(1);
    splice.wizard_step = SpliceWizardStep::LevelMatching;
    korvel.app.project.speakers[0].nearfield_splice = splice;
    open_wizard(0);
    EXPECT_EQ(korvel.app.splice_windows.find(0)->state.step, SpliceWizardStep::ElementCapture);
}

} // namespace
} // namespace korvel::ui

namespace korvel::ui {
namespace {

class ElementsStep : public SpliceWizard {
protected:
    ElementsStep() {
        open_wizard(0);
        korvel.use_window(splice_window_id(0));
    }
    project::SpliceProject& splice() { return *korvel.app.project.speakers[0].nearfield_splice; }
    std::vector<std::string> labels() {
        std::vector<std::string> names;
        for (const project::NearFieldElement& element : splice().elements)
            names.push_back(element.label);
        return names;
    }
};

TEST_F(ElementsStep, AddsNumbersDuplicatesAndRemovesElementsEachAsOneUndoStep) {
    const std::size_t steps = korvel.app.history.undo_steps();
    for (const char* add : {"+ Driver", "+ Vent", "+ Vent"}) {
        korvel.click(add);
        korvel.run_until_at_rest();
    }
    EXPECT_THAT(labels(), testing::ElementsAre("Driver", "Vent", "Vent #2"));
    EXPECT_EQ(korvel.app.history.undo_steps(), steps + 3);
    EXPECT_EQ(std::ranges::count(korvel.widgets(), std::string("Duplicate"), &gui::Widget::label), 2)
        << "a driver has no Duplicate button";

    korvel.click("Duplicate");
    korvel.run_until_at_rest();
    EXPECT_THAT(labels(), testing::ElementsAre("Driver", "Vent", "Vent #2", "Vent #3"));

    korvel.click("Remove");
    korvel.run_until_at_rest();
    EXPECT_THAT(labels(), testing::ElementsAre("Vent", "Vent #2", "Vent #3"));
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    EXPECT_THAT(labels(), testing::ElementsAre("Driver", "Vent", "Vent #2", "Vent #3"));
}

} // namespace
} // namespace korvel::ui

namespace korvel::ui {
namespace {

class GeometrySteps : public SpliceWizard {
protected:
    GeometrySteps() {
        korvel.app.settings.nearfield_boundary_elements = false;
        project::SpliceProject splice;
        for (const auto kind : {project::NearFieldElementKind::Driver, project::NearFieldElementKind::Vent})
            app::add_splice_element(splice, kind);
        korvel.app.edit([&](project::Project& project) { project.speakers[0].nearfield_splice = splice; });
        open_wizard(0);
        korvel.use_window(splice_window_id(0));
    }
    project::SpliceProject& splice() { return *korvel.app.project.speakers[0].nearfield_splice; }
    project::Enclosure& enclosure() {
        return *korvel.app.project.speaker_geometry.find_enclosure(*korvel.app.project.speakers[0].enclosure_id);
    }
    project::ElementPosition& vent_position() { return *splice().elements[1].position; }
    void show(SpliceWizardStep step) {
        splice().wizard_step = step;
        korvel.run_until_at_rest();
    }
    std::size_t count(std::string_view label) const {
        return static_cast<std::size_t>(std::ranges::count(korvel.widgets(), std::string(label), &gui::Widget::label));
    }
};

TEST_F(GeometrySteps, TheDriversEnclosureIsShownReadOnlyAndItsVentsArePlacedHere) {
    show(SpliceWizardStep::Geometry);
    EXPECT_TRUE(korvel.has(enclosure().name));
    EXPECT_FALSE(korvel.find("Sphere").enabled);

    show(SpliceWizardStep::Positioning);
    EXPECT_FALSE(korvel.control("Mic distance from front face").enabled);
    EXPECT_TRUE(korvel.control("Mic to nearest reflective surface").enabled);
    EXPECT_FALSE(korvel.control("U (right+ from center)", 0).enabled) << "the cone's place is the enclosure's";
    EXPECT_TRUE(korvel.control("U (right+ from center)", 1).enabled) << "the vent is placed here";
}

TEST_F(GeometrySteps, ShowingThemTakesNoUndoStepAndAPlacementTakesOne) {
    const std::size_t steps = korvel.app.history.undo_steps();
    show(SpliceWizardStep::Geometry);
    show(SpliceWizardStep::Positioning);
    const project::SpliceProject& shown = korvel.app.splice_windows.find(0)->state.splice;
    ASSERT_TRUE(shown.elements[1].position) << "each element is shown in a place as soon as it is shown";
    EXPECT_EQ(*shown.elements[1].position, project::ElementPosition{project::OnFace{}});
    EXPECT_FALSE(splice().elements[1].position) << "showing the step writes nothing into the project";
    EXPECT_EQ(korvel.app.history.undo_steps(), steps);

    korvel.enter("U (right+ from center)", "-50", 1);
    korvel.advance(1);
    korvel.run_until_at_rest();
    EXPECT_EQ(std::get<project::OnFace>(vent_position()).u_mm, -50.0);
    EXPECT_EQ(korvel.app.history.undo_steps(), steps + 1);
    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    korvel.run_until_at_rest();
    ASSERT_TRUE(shown.elements[1].position);
    EXPECT_EQ(std::get<project::OnFace>(*shown.elements[1].position).u_mm, 0.0);
    EXPECT_TRUE(app::can_redo(korvel.app.history, korvel.app.edits)) << "showing the step again keeps the redo";
}

TEST_F(GeometrySteps, TheFirstReflectionAndTheDelaysFollowTheDistances) {
    enclosure().horizontal.mic_distance_mm = 2000.0;
    enclosure().reference_u_mm = enclosure().reference_v_mm = 0.0;
    show(SpliceWizardStep::Positioning);
    korvel.toggle("Mic to nearest reflective surface");
    korvel.enter("Mic to nearest reflective surface", "1000");
    korvel.run_until_at_rest();
    EXPECT_EQ(splice().far_field_boundary_mm, 1000.0);
    // (√(2000² + 4·1000²) − 2000) / 343 = 2.4152 ms, usable down to 414 Hz.
    EXPECT_TRUE(korvel.shows("First room reflection ≈ 2.42 ms after the direct sound"));
    EXPECT_TRUE(korvel.shows("usable down to ≈ 414 Hz"));

    // Cone and vent at the centre of the front, where the microphone aims; then the vent on the back, further by the
    // depth. The driver's radiator holds where the vent is.
    EXPECT_EQ(count("+0.000 ms"), 2u);
    EXPECT_EQ(count("0.0°"), 2u);
    project::Driver& driver = korvel.app.project.speakers[0];
    const auto vent = std::ranges::find(driver.radiators, splice().elements[1].radiator_id, &project::Radiator::id);
    ASSERT_NE(vent, driver.radiators.end());
    vent->position = project::OnFace{project::EnclosureFace::Back, 0.0, 0.0};
    korvel.run_until_at_rest();
    EXPECT_EQ(count("+0.000 ms"), 1u);
    const double depth_mm = std::get<project::Parallelepiped>(enclosure().shape).depth_mm;
    EXPECT_EQ(count(sformat("{:+.3} ms", depth_mm / 343.0)), 1u);
    EXPECT_EQ(count("180.0°"), 1u);
}

} // namespace
} // namespace korvel::ui
