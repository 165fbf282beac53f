#include "app/driver_list.h"
#include "app/history/undo.h"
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
        app::open_splice_window(korvel.app, driver);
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

    app::swap_drivers(korvel.app, 1, 2);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::ElementsAre(1));

    app::remove_driver(korvel.app, 0);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::ElementsAre(0));
    EXPECT_EQ(korvel.app.project.speakers[0].uid, uid);

    // Undo brings the removed driver back in front of it: the wizard follows its own driver, not the position.
    ASSERT_TRUE(app::apply_undo(korvel.app));
    korvel.run_until_at_rest();
    ASSERT_EQ(korvel.app.project.speakers[1].uid, uid);
    EXPECT_THAT(shown(), testing::ElementsAre(1));
    EXPECT_EQ(uid_of_wizard(), uid);

    app::remove_driver(korvel.app, 1);
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::IsEmpty());
    EXPECT_TRUE(korvel.app.splice_windows.all().empty());
}

TEST_F(SpliceWizard, AWizardWhoseDriverUndoTakesAwayCloses) {
    korvel.app.edit([](project::Project& project) { project.speakers.push_back(project::new_driver(3)); });
    open_wizard(3);
    ASSERT_THAT(shown(), testing::ElementsAre(3));
    ASSERT_TRUE(app::apply_undo(korvel.app));
    korvel.run_until_at_rest();
    EXPECT_THAT(shown(), testing::IsEmpty());
}

TEST_F(SpliceWizard, ShowingItsStepsTakesNoUndoStepAndKeepsRedo) {
    korvel.app.edit([](project::Project& project) { project.speakers[0].gain = -3.0; });
    ASSERT_TRUE(app::apply_undo(korvel.app));
    korvel.run_until_at_rest();
    const std::size_t steps = korvel.app.history.undo_steps();
    ASSERT_TRUE(app::can_redo(korvel.app));

    open_wizard(0);
    ASSERT_TRUE(korvel.app.project.speakers[0].nearfield_splice) << "the wizard starts a splice";
    for (const SpliceWizardStep step : {SpliceWizardStep::ElementCapture, SpliceWizardStep::Geometry,
                                        SpliceWizardStep::Positioning, SpliceWizardStep::Done}) {
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = step;
        korvel.run_until_at_rest();
        korvel.advance(1);
    }
    EXPECT_EQ(korvel.app.history.undo_steps(), steps);
    EXPECT_TRUE(app::can_redo(korvel.app));
    ASSERT_TRUE(app::apply_redo(korvel.app));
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
    EXPECT_EQ(korvel.app.project.speakers[0].nearfield_splice->wizard_step, SpliceWizardStep::ElementCapture);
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
    ASSERT_TRUE(app::apply_undo(korvel.app));
    korvel.run_until_at_rest();
    EXPECT_THAT(labels(), testing::ElementsAre("Driver", "Vent", "Vent #2", "Vent #3"));
}

} // namespace
} // namespace korvel::ui
