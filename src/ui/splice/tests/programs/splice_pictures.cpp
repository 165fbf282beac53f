// Saves pictures of every step of the splicing wizard on the example loudspeaker, the last one after applying, to be
// looked at and for the manual: "splice_pictures FOLDER EXAMPLE", EXAMPLE being scripts/example. The manual shows the
// dark pictures of steps 1 and 3 to 7.

#include "base/format.h"
#include "base/language.h"
#include "ui/splice/tests/support/example_splice.h"

#include <cstdio>

using namespace korvel;

namespace {

using project::SpliceWizardStep;

/// The steps in their order, each with the height that shows it whole.
struct Picture {
    SpliceWizardStep step;
    float height;
};
constexpr Picture pictures[] = {
    {SpliceWizardStep::ElementCapture, 980},
    {SpliceWizardStep::Geometry, 980},
    {SpliceWizardStep::Positioning, 980},
    {SpliceWizardStep::LevelMatching, 1090},
    {SpliceWizardStep::FarFieldWindowAndPredictedLevel, 990},
    {SpliceWizardStep::TransitionBlend, 1000},
    {SpliceWizardStep::Done, 600},
};

void save(const std::filesystem::path& folder, const std::filesystem::path& example, const gui::DriverOptions& options,
          Language language, std::string_view name) {
    ui::TestWindow korvel(options);
    korvel.app.settings.nearfield_boundary_elements = false; // No solve to wait for.
    ui::fixtures::open_example_splice(korvel, example);
    set_language(language);
    app::SpliceWindowState& state = korvel.app.splice_windows.all().front()->state;
    state.selected_element = 1;
    int number = 1;
    for (const Picture& picture : pictures) {
        korvel.resize({980, picture.height});
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = picture.step;
        korvel.run_until_at_rest();
        if (picture.step == SpliceWizardStep::Done) {
            korvel.click(tr("Apply to all measurements", "Appliquer à toutes les mesures"));
            korvel.run_until(
                [&] {
                    return !state.application.running() &&
                           app::spliced_measurements_text(korvel.app.project.speakers[0]);
                },
                120);
            korvel.run_until_at_rest();
        }
        korvel.screenshot(folder / sformat("nearfield-splicing-{}-{}.png", number++, name));
    }
    set_language(Language::English);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("splice_pictures FOLDER EXAMPLE\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    save(folder, argv[2], {.size = {1400, 1100}}, Language::English, "dark");
    save(folder, argv[2], {.size = {1400, 1100}, .scale = 2, .dark = false}, Language::French, "light-french");
}
