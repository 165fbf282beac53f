#include "base/files.h"
#include "base/process.h"
#include "platform/tests/support/update_service.h"
#include "platform/updates/updater.h"
#include "tests/support/sandbox.h"
#include "tests/support/threads.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <thread>

namespace korvel::ui {
namespace {

using namespace testing;
using namespace std::chrono_literals;

/// Where a copy runs from, as an AppImage or not. Its environment is set before its window's threads start, which
/// read it, and given back after they have ended.
struct Installation {
    explicit Installation(bool as_appimage) {
        if (as_appimage) {
            environment.set("APPIMAGE", appimage);
            environment.set("APPDIR", current_executable().value().parent_path());
        }
    }

    const TemporaryFolder installation;
    const std::filesystem::path appimage = installation / "Korvel.AppImage";
    testing_support::EnvironmentScope environment;
};

/// The window of a copy that runs as an AppImage, and an update service that offers it a new version.
class UpdateCardTest : public Test, protected Installation, public TestWindow {
protected:
    explicit UpdateCardTest(bool as_appimage = true) : Installation(as_appimage) {
        EXPECT_TRUE(write_file_atomically(appimage, old_program, {.mode = 0755}));
        app.settings.update_service_url = service.url();
        app.settings.update_public_key = signer.key();
        // The window's first frames went by without an updater, and with the notice of a first start.
        app.start_updater = platform::start_update_check;
        app.updates.update_check_started = false;
        app.updates.whats_new_pending = false;
    }
    /// Runs frames, with real time for the updater's threads, until the text is on screen.
    void wait_for(std::string_view text) {
        const testing_support::WaitLimit limit(60s);
        for (frame(); !shows(text); frame()) {
            ASSERT_FALSE(limit.passed()) << "no " << text;
            std::this_thread::sleep_for(5ms);
        }
    }

    const std::string old_program = "#!/bin/sh\necho 1.7.1\n";
    const std::string new_program = std::string(1 << 20, 'n');
    const platform::Signer signer;
    platform::UpdateService service;
};

TEST_F(UpdateCardTest, InstallsTheVersionOnOfferAndRestartsIntoIt) {
    service.offer("1.8.0", new_program, signer, platform::UpdateService::Serving::Whole,
                  {.notes = "# New\n- **Faster** loading\ncontinued\n\n`code`"});
    wait_for("Korvel 1.8.0 is available");
    EXPECT_TRUE(shows("This copy: 1.7.1"));
    click("What's new");
    EXPECT_THAT(window_titles(), Contains("What's new in Korvel 1.8.0"));
    use_window_titled("What's new in Korvel 1.8.0");
    EXPECT_TRUE(has("Published 2026-03-01"));
    EXPECT_TRUE(shows("Faster loading continued"));
    EXPECT_TRUE(has("code"));

    click("Install");
    EXPECT_THAT(window_titles(), Not(Contains("What's new in Korvel 1.8.0")));
    wait_for("Korvel 1.8.0 is installed");
    EXPECT_EQ(read_file(appimage).value(), new_program);
    click("Restart now");
    EXPECT_TRUE(app.guard.exit_confirmed) << "the new program starts once this one has closed";
}

TEST_F(UpdateCardTest, ADownloadThatDoesNotVerifyLeavesTheCopyAsItWasAndSaysWhy) {
    service.offer("1.8.0", new_program, platform::Signer());
    wait_for("Korvel 1.8.0 is available");
    click("Install");
    wait_for("Korvel 1.8.0 was not installed: its signature does not verify with the update key. This copy is as it "
             "was.");
    EXPECT_EQ(read_file(appimage).value(), old_program);
    EXPECT_TRUE(shows("Korvel 1.8.0 is available"));
}

TEST_F(UpdateCardTest, ASmallDownloadCountsItsProgressInKilobytes) {
    // Half of it comes, and then nothing: the card shows where it stands.
    service.offer("1.8.0", std::string(80'000, 's'), signer, platform::UpdateService::Serving::Stall);
    wait_for("Korvel 1.8.0 is available");
    click("Install");
    wait_for("40.0 of 80.0 kB");
    EXPECT_EQ(read_file(appimage).value(), old_program);
}

TEST_F(UpdateCardTest, LaterHidesTheVersionUntilTheUserAsksAgain) {
    service.offer("1.8.0", new_program, signer);
    wait_for("Korvel 1.8.0 is available");
    click("Later");
    EXPECT_FALSE(shows("Korvel 1.8.0 is available"));
    EXPECT_EQ(app.session.update_later, "1.8.0");
    menu({"Help", "Check for updates…"});
    wait_for("Korvel 1.8.0 is available");
    EXPECT_FALSE(app.session.update_later);
}

TEST_F(UpdateCardTest, TheReleaseNotesDrawAHairlineAlongTheirTopOnceScrolled) {
    std::string notes;
    for (int item = 1; item <= 60; ++item)
        notes += sformat("- Change {}\n", item);
    service.offer("1.8.0", new_program, signer, platform::UpdateService::Serving::Whole, {.notes = notes});
    wait_for("Korvel 1.8.0 is available");
    click("What's new");
    use_window_titled("What's new in Korvel 1.8.0");
    const gui::Color border = gui::theme_style(true).border;
    const float top = find("Published 2026-03-01").rect.bottom();
    // The rows between the date and the first item: one of them is the hairline once the notes have moved.
    const auto hairline_rows = [&] {
        const gui::Image picture = render();
        const auto pixel = [&](int x, int y) {
            return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
        };
        int rows = 0;
        for (int y = static_cast<int>(top); y < static_cast<int>(top) + 20; ++y)
            rows += pixel(20, y) == border && pixel(picture.width / 2, y) == border &&
                    pixel(picture.width - 3, y) != border;
        return rows;
    };
    EXPECT_EQ(hairline_rows(), 0);
    const float item_top = find("Change 15").rect.top();
    move_to(find("Change 3").rect.center());
    wheel({0, -3});
    frame();
    ASSERT_LT(find("Change 15").rect.top(), item_top) << "the notes have scrolled";
    EXPECT_EQ(hairline_rows(), 1);
}

class NotAnAppImage : public UpdateCardTest {
protected:
    NotAnAppImage() : UpdateCardTest(false) {}
};

TEST_F(NotAnAppImage, TheCardAndItsReleaseNotesOfferNoInstall) {
    service.offer("1.8.0", new_program, signer, platform::UpdateService::Serving::Whole, {.notes = "- Faster"});
    wait_for("Korvel 1.8.0 is available");
    EXPECT_FALSE(has("Install"));
    EXPECT_TRUE(shows("This copy does not install updates"));
    click("What's new");
    use_window_titled("What's new in Korvel 1.8.0");
    EXPECT_TRUE(shows("Faster"));
    EXPECT_TRUE(has("Later"));
    EXPECT_FALSE(has("Install"));
}

} // namespace
} // namespace korvel::ui
