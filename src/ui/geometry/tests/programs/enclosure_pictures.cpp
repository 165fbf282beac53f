// Saves pictures of an IR window in polar mode, to be looked at and for the manual: "enclosure_pictures FOLDER".
// The dark ones are docs/images/enclosure-1-dark.png and enclosure-2-dark.png.

#include "app/measurements/ir_window.h"
#include "base/format.h"
#include "base/language.h"
#include "ui/geometry/tests/support/example_enclosure.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>

using namespace korvel;

namespace {

void save(const std::filesystem::path& folder, const gui::DriverOptions& options, Language language,
          std::string_view name) {
    ui::TestWindow korvel(options);
    set_language(language);
    korvel.app.settings.nearfield_boundary_elements = false; // No solve to wait for.
    korvel.open(ui::fixtures::two_way_on_turntable());
    app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
    korvel.app.ir_sessions[0].polar_mode = true;
    korvel.frame();
    korvel.use_window(ui::Window{ui::windows::driver_ir}.id());
    korvel.run_until_at_rest();
    korvel.screenshot(folder / sformat("enclosure-1-{}.png", name));
    // The lower part of the editor.
    korvel.move_to({900, 800});
    korvel.wheel({0, -30});
    korvel.run_until_at_rest();
    korvel.screenshot(folder / sformat("enclosure-2-{}.png", name));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("enclosure_pictures FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    save(folder, {.size = {1200, 900}}, Language::English, "dark");
    save(folder, {.size = {1200, 900}, .scale = 2, .dark = false}, Language::French, "light-french");
}
