#include "app/bug_report/bug_report_form.h"
#include "app/project_files/saving.h"
#include "app/state/window_state.h"
#include "app/tests/support/test_app.h"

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
    TestApp app;
    EXPECT_FALSE(project_offer(app.session, app.project)) << "a new project without a file or measurements";
    app.project.speakers[0].measurements[0].raw_spk_ir = Samples(std::vector<double>{1.0, 0.0});
    const std::optional<ProjectOffer> unsaved = project_offer(app.session, app.project);
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->file_name, "project.kvl");
    EXPECT_FALSE(unsaved->size_bytes);
    ASSERT_TRUE(save_as_path(app.save_context(), app.folder / "box.kvl"));
    const std::optional<ProjectOffer> saved = project_offer(app.session, app.project);
    EXPECT_EQ(saved->file_name, "box.kvl");
    EXPECT_EQ(saved->size_bytes, std::filesystem::file_size(app.folder / "box.kvl"));
}

} // namespace
} // namespace korvel::app
