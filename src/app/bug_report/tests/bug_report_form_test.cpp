#include "app/bug_report/bug_report_form.h"
#include "app/state/app_state.h"
#include "app/state/window_state.h"
#include "project/file/project_file.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace testing;

TEST(BugReportForm, SendsOnlyWithAnAddressAndADescription) {
    BugReportForm form;
    BugReportWindow window;
    const auto hover = [&] { return std::string(send_report_hover_text(form, window)); };
    window.reporter_email = "no at sign, however long";
    EXPECT_EQ(hover(), "Please provide a valid email address");
    window.reporter_email = "  a@  ";
    EXPECT_TRUE(email_is_valid(window.reporter_email));
    EXPECT_TRUE(email_is_valid("@"));
    form.description = " \n\t ";
    EXPECT_EQ(hover(), "Please provide a description of the bug");
    form.description = "It crashed.";
    EXPECT_EQ(hover(), "Send the bug report via email");
}

TEST(BugReportForm, OffersTheProjectWithItsFileOrItsMeasurements) {
    project::Project project = project::default_project();
    SessionState session;
    EXPECT_FALSE(project_offer(session, project)) << "a new project without a file or measurements";
    project.speakers[0].measurements[0].raw_spk_ir = Samples(std::vector<double>{1.0, 0.0});
    const std::optional<ProjectOffer> unsaved = project_offer(session, project);
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->file_name, "project.kvl");
    EXPECT_FALSE(unsaved->size_bytes);

    // As a save leaves it: the file written, and the session naming it.
    const TemporaryFolder folder;
    ASSERT_TRUE(project::write_project_file(folder / "box.kvl", project));
    session.project_path = folder / "box.kvl";
    const std::optional<ProjectOffer> saved = project_offer(session, project);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->file_name, "box.kvl");
    EXPECT_EQ(saved->size_bytes, std::filesystem::file_size(folder / "box.kvl"));
}

} // namespace
} // namespace korvel::app
