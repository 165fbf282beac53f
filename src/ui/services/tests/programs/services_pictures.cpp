// Saves pictures of the update card, the release notes, the notifications and the bug-report window, in both themes
// and languages, at the smallest window and at 200 %: services_pictures FOLDER

#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "base/process.h"
#include "platform/tests/support/update_service.h"
#include "ui/hosting/window_hosting.h"
#include "ui/tests/support/test_window.h"

#include <cstdlib>
#include <thread>

namespace {

using namespace korvel;

constexpr std::string_view notes = "# New\n"
                                   "- **Updates** are checked at start and every four hours, and installed once "
                                   "their signature is verified.\n"
                                   "- Bug reports carry the log and, if you wish, the project.\n"
                                   "\n"
                                   "The applications menu gets `Korvel.desktop` \u2192 one click to open a project.";

/// Runs frames, with real time for the updater's threads, until the text is on screen.
void wait_for(ui::TestWindow& korvel, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (korvel.frame(); !korvel.shows(text) && std::chrono::steady_clock::now() < deadline; korvel.frame())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(folder);
    const TemporaryFolder installation;
    const std::filesystem::path appimage = installation / "Korvel.AppImage";
    (void)write_file_atomically(appimage, "old", {.mode = 0755});
    setenv("APPIMAGE", appimage.c_str(), 1);
    setenv("APPDIR", current_executable().value().parent_path().c_str(), 1);
    const platform::Signer signer;
    platform::UpdateService service;
    service.offer("1.8.0", std::string(12'345'678, 'k'), signer, platform::UpdateService::Serving::Whole,
                  {.notes = std::string(notes)});

    struct Look {
        std::string_view name;
        gui::DriverOptions options;
    };
    for (const Look& look :
         {Look{"dark", {.size = {1000, 700}, .dark = true}}, Look{"light", {.size = {1000, 700}, .dark = false}},
          Look{"200", {.size = {1000, 700}, .scale = 2, .dark = true}}}) {
        ui::TestWindow korvel(look.options);
        korvel.app.settings.update_service_url = service.url();
        korvel.app.settings.update_public_key = signer.key();
        korvel.app.start_updater = platform::start_update_check;
        korvel.app.updates.update_check_started = false;
        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            const std::string name = sformat("{}-{}", look.name, tr("en", "fr"));
            korvel.app.updates.whats_new_pending = true;
            korvel.app.session.update_later = "1.8.0";
            korvel.frame();
            korvel.screenshot(folder / sformat("whats-new-{}.png", name));
            korvel.app.updates.whats_new_pending = false;
            korvel.app.session.update_later.reset();
            wait_for(korvel, tr("Korvel 1.8.0 is available", "Korvel 1.8.0 est disponible"));
            korvel.app.updates.appimage_prompt = app::AppImagePromptDue{appimage};
            korvel.frame();
            korvel.screenshot(folder / sformat("update-card-{}.png", name));
            korvel.app.updates.appimage_prompt = app::AppImagePromptNone{};
            korvel.click(tr("What's new", "Nouveautés"));
            korvel.use_window(ui::Window{ui::windows::release_notes}.id());
            korvel.screenshot(folder / sformat("release-notes-{}.png", name));
            korvel.key(gui::Key::W, {.ctrl = true});
            korvel.use_window(gui::main_window);
            korvel.app.bug_report.open = true;
            korvel.app.windows.bug_report_window.reporter_email = "me@example.com";
            korvel.app.bug_report.description = tr("The phase of the woofer jumps by 180° at 2 kHz after an undo.",
                                                   "La phase du woofer saute de 180° à 2 kHz après une annulation.");
            korvel.app.project.speakers[0].measurements[0].raw_spk_ir = Samples(std::vector<double>(64, 0.5));
            korvel.frame();
            korvel.use_window(ui::Window{ui::windows::bug_report}.id());
            korvel.screenshot(folder / sformat("bug-report-{}.png", name));
            korvel.key(gui::Key::W, {.ctrl = true});
            korvel.use_window(gui::main_window);
        }
        set_language(Language::English);
    }
}
