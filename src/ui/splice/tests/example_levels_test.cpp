#include "app/history/undo.h"
#include "app/splice/splice_edits.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "tests/support/sandbox.h"
#include "ui/splice/tests/support/example_splice.h"

#include <gtest/gtest.h>

// The wizard on the example loudspeaker's woofer, whose cone and port are captured as its box makes them: the level
// step leaves the port as measured, and the last step says what the measurements hold, through undo and redo.

namespace korvel::ui {
namespace {

using project::NearFieldElementKind;
using project::SpliceWizardStep;

class ExampleSplice : public testing::TestWithParam<Language> {
protected:
    ExampleSplice() {
        korvel.app.settings.nearfield_boundary_elements = false; // The fitted model: no solve to wait for.
        fixtures::open_example_splice(korvel, testing_support::source_dir() / "scripts" / "example");
        set_language(GetParam());
    }
    ~ExampleSplice() override { set_language(Language::English); }

    project::Driver& woofer() { return korvel.app.project.speakers[0]; }
    project::SpliceProject& splice() { return *woofer().nearfield_splice; }
    void settle() {
        korvel.advance(1);
        korvel.run_until_at_rest();
    }

    TestWindow korvel{{.size = {1400, 1000}}};
};

/// The example's port was measured as well as its cone: in any band under the box's tuning, Auto-match moves it by
/// less than half a decibel.
TEST_P(ExampleSplice, AutoMatchLeavesTheExamplesPortAsMeasured) {
    splice().wizard_step = SpliceWizardStep::LevelMatching;
    for (const auto& [low_hz, high_hz] : {std::pair{10.0, 40.0}, {10.0, 25.0}, {20.0, 45.0}}) {
        splice().level_match_low_hz = low_hz;
        splice().level_match_high_hz = high_hz;
        for (auto& element : splice().elements)
            element.level_gain_db = 0.0;
        settle();
        korvel.click(tr("Auto-match vents to driver(s)", "Ajuster auto les évents au(x) haut-parleur(s)"));
        settle();
        const auto& port = splice().elements[1];
        ASSERT_EQ(port.kind, NearFieldElementKind::Vent);
        EXPECT_NE(port.level_gain_db, 0.0) << "the match ran";
        EXPECT_NEAR(port.level_gain_db, 0.0, 0.5) << low_hz << " to " << high_hz << " Hz";
    }
}

/// "Applied to 71 measurement(s)" is what the measurements hold: undoing the application takes the line away with the
/// spliced responses, and redoing it brings both back.
TEST_P(ExampleSplice, TheAppliedLineFollowsUndoAndRedo) {
    // As a user goes: the far-field step puts its window on the far field before the last step applies it.
    for (const SpliceWizardStep step : {SpliceWizardStep::FarFieldWindowAndPredictedLevel,
                                        SpliceWizardStep::TransitionBlend, SpliceWizardStep::Done}) {
        splice().wizard_step = step;
        settle();
    }
    const std::string apply = tr("Apply to all measurements", "Appliquer à toutes les mesures");
    korvel.click(apply);
    ASSERT_TRUE(korvel.run_until([&] { return app::spliced_measurements_text(woofer()).has_value(); }, 120));
    settle();
    const std::string applied =
        trf("Applied to {} measurement(s) - raw captures are now overridden by the splice.",
            "Appliqué à {} mesure(s) - les captures brutes sont désormais remplacées par le raccordement.",
            woofer().measurements.size());
    EXPECT_EQ(woofer().measurements.size(), 71u);
    EXPECT_TRUE(korvel.shows(applied));

    ASSERT_TRUE(app::apply_undo(korvel.app.history_context()));
    settle();
    EXPECT_FALSE(korvel.shows(applied));
    EXPECT_TRUE(korvel.shows(apply));
    EXPECT_FALSE(splice().finalized);

    ASSERT_TRUE(app::apply_redo(korvel.app.history_context()));
    settle();
    EXPECT_TRUE(korvel.shows(applied));
    EXPECT_TRUE(korvel.shows(tr("Re-apply to all measurements", "Réappliquer à toutes les mesures")));
}

INSTANTIATE_TEST_SUITE_P(Languages, ExampleSplice, testing::Values(Language::English, Language::French));

} // namespace
} // namespace korvel::ui
