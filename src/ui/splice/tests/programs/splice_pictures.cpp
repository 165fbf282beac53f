// Saves pictures of the splicing wizard's first steps on the example loudspeaker, to be looked at and for the manual:
// "splice_pictures FOLDER EXAMPLE", EXAMPLE being scripts/example. The manual shows nearfield-splicing-1-dark.png and
// nearfield-splicing-3-dark.png.

#include "base/format.h"
#include "base/language.h"
#include "ui/splice/tests/support/example_splice.h"

#include <cstdio>

using namespace korvel;

namespace {

void save(const std::filesystem::path& folder, const std::filesystem::path& example, const gui::DriverOptions& options,
          Language language, std::string_view name) {
    ui::TestWindow korvel(options);
    korvel.app.settings.nearfield_boundary_elements = false; // No solve to wait for.
    ui::fixtures::open_example_splice(korvel, example);
    set_language(language);
    korvel.resize({980, 980});
    app::SpliceWindowState& state = korvel.app.splice_windows.all().front()->state;
    state.selected_element = 1;
    int number = 1;
    for (const auto step : {project::SpliceWizardStep::ElementCapture, project::SpliceWizardStep::Geometry,
                            project::SpliceWizardStep::Positioning}) {
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = step;
        korvel.run_until_at_rest();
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
    save(folder, argv[2], {.size = {1400, 1000}}, Language::English, "dark");
    save(folder, argv[2], {.size = {1400, 1000}, .scale = 2, .dark = false}, Language::French, "light-french");
}
