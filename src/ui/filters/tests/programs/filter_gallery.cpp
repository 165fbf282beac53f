// Saves a picture of every filter window, in English on the dark theme and in French on the light one.

#include "base/files.h"
#include "base/language.h"
#include "ui/filters/tests/support/filter_scenes.h"
#include "ui/tests/support/test_window.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace korvel;
    if (argc != 2 || !create_folders(argv[1])) {
        std::fputs("usage: filter_gallery FOLDER\n", stderr);
        return 2;
    }
    const testing_support::Sandbox sandbox;
    for (const Language language : {Language::English, Language::French}) {
        const bool english = language == Language::English;
        ui::TestWindow korvel({.dark = english});
        set_language(language);
        korvel.open(ui::filtered_loudspeaker());
        ui::open_all_filter_windows(korvel.app.windows);
        korvel.run_until_at_rest();
        const std::vector<std::string> titles = korvel.window_titles();
        for (std::size_t i = 1; i < titles.size(); ++i) {
            korvel.use_window_titled(titles[i]);
            korvel.screenshot(std::filesystem::path(argv[1]) / sformat("{}_{:02}.png", english ? "en" : "fr", i));
        }
    }
}
