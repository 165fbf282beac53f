#include "app/measurements/import_batch.h"
#include "app/splice/splice_edits.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "tests/support/sandbox.h"
#include "ui/splice/splice_host.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

// The splicing wizard walked on the example loudspeaker's woofer, with the near-field captures of its cone and its
// port, in both themes, at the smallest size and at twice the scale, in English and in French.

namespace korvel::ui {
namespace {

using project::SpliceWizardStep;

std::filesystem::path example_script() {
    return testing_support::source_dir() / "scripts" / "example";
}

struct Look {
    bool dark = true;
    float scale = 1;
    gui::Vec2 size{1000, 700};
    bool french = false;
};

class ExampleWalk : public testing::TestWithParam<Look> {
protected:
    ExampleWalk() : korvel({.size = {1400, 1000}, .scale = GetParam().scale, .dark = GetParam().dark}) {}

    /// The example's woofer measured at every angle, and its cone and port captured up close.
    void set_up_example() {
        const std::filesystem::path folder = korvel.app.folder.path() / "two-way";
        const std::string command = sformat("/usr/bin/python3 {} {}", example_script().string(), folder.string());
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "woofer"))
            files.push_back(entry.path());
        std::ranges::sort(files);
        app::import_ir_files({korvel.app, 0}, files);
        korvel.app.reading.finish(korvel.app);
        korvel.run_until_at_rest();

        project::Driver& woofer = korvel.app.project.speakers[0];
        project::SpliceProject splice = app::start_nearfield_splice(woofer);
        for (const auto& [kind, file] : {std::pair{project::NearFieldElementKind::Driver, "woofer_cone.wav"},
                                         std::pair{project::NearFieldElementKind::Vent, "woofer_port.wav"}}) {
            const std::uint32_t id = app::add_splice_element(splice, kind);
            ASSERT_TRUE(app::import_element_capture(splice, id, folder / "nearfield" / file, woofer));
            splice.elements.back().mic_distance_mm = 5.0;
        }
        app::store_nearfield_splice(korvel.app, 0, std::move(splice));
        korvel.run_until_at_rest();
    }

    void show(SpliceWizardStep step, std::string_view name) {
        korvel.app.project.speakers[0].nearfield_splice->wizard_step = step;
        korvel.run_until_at_rest();
        EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty()) << name;
        if (const char* folder = std::getenv("KORVEL_SCREENSHOTS")) {
            const Look& look = GetParam();
            korvel.screenshot(std::filesystem::path(folder) /
                              sformat("splice-{}-{}-{}x{}-{}.png", name, look.dark ? "dark" : "light",
                                      static_cast<int>(look.size.x), static_cast<int>(look.size.y),
                                      look.french ? "fr" : "en"));
        }
    }

    TestWindow korvel;
};

TEST_P(ExampleWalk, TheFirstThreeStepsShowWholeOnTheExample) {
    set_up_example();
    const ScopeExit restore([] { set_language(Language::English); });
    if (GetParam().french)
        set_language(Language::French);
    app::open_splice_window(korvel.app, 0);
    korvel.run_until_at_rest();
    korvel.use_window(splice_window_id(0));
    korvel.resize(GetParam().size);
    korvel.app.splice_windows.all().front()->state.selected_element = 0;
    korvel.app.splice_windows.all().front()->state.capture_window_element = 0;
    show(SpliceWizardStep::ElementCapture, "elements");
    show(SpliceWizardStep::Geometry, "geometry");
    show(SpliceWizardStep::Positioning, "positioning");
}

INSTANTIATE_TEST_SUITE_P(Looks, ExampleWalk,
                         testing::Values(Look{}, Look{.dark = false}, Look{.scale = 2, .size = {980, 980}},
                                         Look{.dark = false, .french = true}));

} // namespace
} // namespace korvel::ui
