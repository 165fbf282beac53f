// Saves pictures of the smallest main window in every project mode, theme and language: side_panel_pictures FOLDER

#include "base/format.h"
#include "base/language.h"
#include "ui/side_panel/tests/support/panel_scenes.h"
#include "ui/tests/support/test_window.h"

int main(int argc, char** argv) {
    using namespace korvel;
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);
    for (const bool dark : {true, false}) {
        for (const auto& [name, project] : ui::fixtures::panel_scenes()) {
            ui::TestWindow korvel({.size = {1000, 700}, .dark = dark});
            korvel.app.settings.show_fir_manual_delay_compensation = name == "crowded";
            korvel.open(project);
            for (const Language language : {Language::English, Language::French}) {
                set_language(language);
                korvel.move_to({150, 500});
                for (const std::string_view end : {"top", "bottom"}) {
                    korvel.wheel({0, end == "top" ? 100.0f : -100.0f});
                    korvel.screenshot(folder /
                                      sformat("{}_{}_{}_{}.png", name, dark ? "dark" : "light", tr("en", "fr"), end));
                }
            }
        }
    }
}
