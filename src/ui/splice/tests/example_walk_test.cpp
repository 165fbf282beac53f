#include "base/language.h"
#include "base/scope_exit.h"
#include "tests/support/sandbox.h"
#include "ui/splice/tests/support/example_splice.h"

#include <gmock/gmock.h>

// The splicing wizard walked on the example loudspeaker's woofer, with the near-field captures of its cone and its
// port: nothing is cut off, in both themes, at the smallest size, at twice the scale and in French.

namespace korvel::ui {
namespace {

using project::SpliceWizardStep;

struct Look {
    bool dark = true;
    float scale = 1;
    gui::Vec2 size{1000, 700};
    bool french = false;
};

class ExampleWalk : public testing::TestWithParam<Look> {
protected:
    ExampleWalk() : korvel({.size = {1400, 1000}, .scale = GetParam().scale, .dark = GetParam().dark}) {}

    TestWindow korvel;
};

TEST_P(ExampleWalk, EveryStepShowsWhole) {
    fixtures::open_example_splice(korvel, testing_support::source_dir() / "scripts" / "example");
    const ScopeExit restore([] { set_language(Language::English); });
    if (GetParam().french)
        set_language(Language::French);
    korvel.resize(GetParam().size);
    app::SpliceWindowState& state = korvel.app.splice_windows.all().front()->state;
    state.selected_element = 0;
    state.capture_window_element = 0;
    for (const SpliceWizardStep step :
         {SpliceWizardStep::ElementCapture, SpliceWizardStep::Geometry, SpliceWizardStep::Positioning,
          SpliceWizardStep::LevelMatching, SpliceWizardStep::FarFieldWindowAndPredictedLevel,
          SpliceWizardStep::TransitionBlend, SpliceWizardStep::Done}) {
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = step;
        korvel.run_until_at_rest();
        EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty()) << project::wizard_step_title(step);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ExampleWalk,
                         testing::Values(Look{}, Look{.dark = false}, Look{.scale = 2, .size = {980, 980}},
                                         Look{.dark = false, .french = true}));

} // namespace
} // namespace korvel::ui
