// Shows every widget. "gallery" opens it on the desktop; "gallery FOLDER" saves pictures of it without a display.
// File > Open... stands for a dialog that keeps the window waiting: 5 s, or, when KORVEL_GALLERY_DIALOG names a folder,
// from the file "open" that it leaves there until a file "done" appears beside it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "gui/shell.h"
#include "gui/tests/support/driver.h"
#include "gui/tests/support/gallery.h"

using namespace korvel;
using namespace korvel::gui;

namespace {

constexpr Vec2 window_size{1100, 700};

void save_pictures(const std::filesystem::path& folder, bool dark, float scale) {
    Gallery gallery;
    gallery.dark = dark;
    Driver driver([&](Ui& ui) { gallery.show(ui); }, {.size = window_size, .scale = scale});
    const auto save = [&](std::string_view name) {
        driver.screenshot(folder / sformat("{}-{}-{}.png", name, dark ? "dark" : "light", 100 * scale));
    };
    driver.click("Success");
    driver.hover(driver.control("Cutoff"));
    save("tooltip");
    for (const char* entry : {"File", "Export", "Filters"})
        driver.click(entry);
    save("menus");
    driver.click("FIR...");
    save("dialog");
    driver.click("Cancel");
    driver.click("Dismiss all");
    int number = 0;
    for (const std::string_view title : Gallery::page_titles()) {
        driver.click(title);
        save(sformat("page{}", ++number));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::filesystem::create_directories(argv[1]);
        for (const bool dark : {true, false})
            for (const float scale : {1.0f, 2.0f})
                save_pictures(argv[1], dark, scale);
        return 0;
    }
    Result<Shell> shell = Shell::open(
        {.app_id = "korvel-gallery", .main = {.title = "Gallery", .size = window_size, .min_size = {700, 400}}});
    if (!shell) {
        std::fputs((shell.error() + '\n').c_str(), stderr);
        return 1;
    }
    Gallery gallery;
    gallery.wait_for_dialog = [&] {
        using namespace std::chrono_literals;
        const char* folder = std::getenv("KORVEL_GALLERY_DIALOG");
        const auto held = [&, end = std::chrono::steady_clock::now() + 5s] {
            return folder ? !std::filesystem::exists(std::filesystem::path(folder) / "done")
                          : std::chrono::steady_clock::now() < end;
        };
        if (folder)
            std::ofstream(std::filesystem::path(folder) / "open").close();
        while (held()) {
            shell->stay_responsive();
            std::this_thread::sleep_for(20ms);
        }
    };
    if (const Status shown = shell->run([&](Ui& ui) { gallery.show(ui); }); !shown) {
        std::fputs((shown.error() + '\n').c_str(), stderr);
        return 1;
    }
}
