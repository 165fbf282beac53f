#include "base/files.h"
#include "base/folders.h"
#include "platform/bug_report/pending_report.h"
#include "platform/tests/support/report_server.h"
#include "tests/support/threads.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <thread>
#include <utility>

namespace korvel::ui {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class BugReportWindowTest : public Test, public TestWindow {
protected:
    BugReportWindowTest() { app.settings.bug_report_service_url = server.url(); }

    /// Runs frames, with real time for the send's thread, until the text is on screen.
    void wait_for(std::string_view text) {
        const testing_support::WaitLimit limit(60s);
        for (frame(); !shows(text); frame()) {
            ASSERT_FALSE(limit.passed()) << "no " << text;
            std::this_thread::sleep_for(5ms);
        }
    }

    /// Fills the open form as a user would and presses Send.
    void send_report(std::string email) {
        app.windows.bug_report_window.reporter_email = std::move(email);
        app.bug_report.description = "The phase jumps at 2 kHz.";
        frame();
        click("Send Report");
        use_window(gui::main_window);
    }

    platform::ReportServer server;
};

TEST_F(BugReportWindowTest, SendsTheReportAndKeepsTheAddressForNextTime) {
    menu({"Help", "🐞 Report a Bug"});
    use_window_titled("Report a Bug");
    EXPECT_FALSE(find("Send Report").enabled);
    EXPECT_FALSE(has("Attach the project")) << "a new project has nothing to attach";
    send_report(" me@example.com ");
    wait_for("Bug report sent successfully! Thank you for helping improve Korvel.");
    EXPECT_THAT(window_titles(), Not(Contains("Report a Bug")));
    ASSERT_THAT(server.reports(), SizeIs(1));
    EXPECT_EQ(server.reports()[0].fields[2].content, "me@example.com");
    EXPECT_EQ(app.bug_report.description, "");
    EXPECT_EQ(app.windows.bug_report_window.reporter_email, " me@example.com ");
}

TEST_F(BugReportWindowTest, AReportQueuedForLaterClosesTheFormSoThatItIsNotQueuedTwice) {
    // The copy saved for e-mail goes beside the log.
    ASSERT_TRUE(create_folders(log_dir()));
    ASSERT_TRUE(write_file_atomically(log_dir() / "korvel.log", "started\n"));
    server.answer_reports_with(503);
    menu({"Help", "🐞 Report a Bug"});
    use_window_titled("Report a Bug");
    send_report("me@example.com");
    wait_for("will be sent automatically");
    EXPECT_FALSE(app.bug_report.open);
    EXPECT_THAT(window_titles(), Not(Contains("Report a Bug")));
    EXPECT_EQ(app.bug_report.description, "");
    EXPECT_THAT(platform::load_bug_report_queue(), SizeIs(1));
}

TEST_F(BugReportWindowTest, CancelWhileIdleClosesTheWindowAndForgetsTheDescription) {
    menu({"Help", "🐞 Report a Bug"});
    app.bug_report.description = "draft";
    use_window_titled("Report a Bug");
    click("Cancel");
    EXPECT_FALSE(app.bug_report.open);
    EXPECT_EQ(app.bug_report.description, "");
}

TEST_F(BugReportWindowTest, OnlyTheSettingsShortcutWorksWhileItIsOpen) {
    menu({"Help", "🐞 Report a Bug"});
    use_window_titled("Report a Bug");
    key(gui::Key::S, {.ctrl = true});
    frame();
    EXPECT_FALSE(app.file_dialogs.showing()) << "no save is asked for while the report is written";
    key(gui::Key::Comma, {.ctrl = true});
    frame();
    EXPECT_TRUE(app.windows.settings_open);
    EXPECT_THAT(window_titles(), Contains("Settings"));
}

} // namespace
} // namespace korvel::ui
