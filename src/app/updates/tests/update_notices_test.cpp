#include "app/project_files/saving.h"
#include "app/tests/support/test_app.h"
#include "app/updates/update_notices.h"
#include "base/files.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace testing;
using Kind = UpdateNotice::Kind;

platform::UpdateInfo offer(std::string_view version) {
    return {.version = *platform::parse_semantic_version(version), .notes = "- Faster"};
}

/// An application whose updater reaches no service: the rules run on the states that the tests give them.
struct UpdateRulesTest : Test {
    UpdateRulesTest() {
        app.updates.update_handle = std::make_shared<platform::UpdateHandle>(
            platform::UpdaterSettings{.running_version = "1.7.1", .service_url = "http://127.0.0.1:9"});
        EXPECT_TRUE(write_file_atomically(program, "#!/bin/sh\n", {.mode = 0755}));
    }

    TestApp app;
    const std::filesystem::path program = app.folder / "Korvel.AppImage";
};

TEST_F(UpdateRulesTest, LaterPutsOffThatVersionOnly) {
    const platform::UpdateStatus offered{.info = offer("1.8.0")};
    const std::optional<UpdateNotice> card = update_notice(app.updates, app.session, offered);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind, Kind::Available);
    EXPECT_EQ(card->version(), "1.8.0");
    app.updates.release_notes_open = true;
    apply_update_actions(app.update_context(), std::array{UpdateAction::Later}, card, offered);
    EXPECT_EQ(app.session.update_later, "1.8.0");
    EXPECT_FALSE(app.updates.release_notes_open);
    EXPECT_FALSE(update_notice(app.updates, app.session, offered));
    EXPECT_TRUE(update_notice(app.updates, app.session, {.info = offer("1.8.1")}));
}

TEST_F(UpdateRulesTest, TheCardFollowsTheInstallation) {
    const platform::UpdateStatus downloading{.info = offer("1.8.0"), .job = platform::update_job::Downloading{1, 2}};
    EXPECT_EQ(update_notice(app.updates, app.session, downloading)->kind, Kind::InProgress);
    const platform::UpdateStatus installed{.info = offer("1.8.0"), .installed = {{"1.8.0", program}}};
    const std::optional<UpdateNotice> card = update_notice(app.updates, app.session, installed);
    ASSERT_EQ(card->kind, Kind::Installed);
    apply_update_actions(app.update_context(), std::array{UpdateAction::Later}, card, installed);
    EXPECT_TRUE(app.updates.installed_notice_hidden);
    EXPECT_FALSE(app.session.update_later) << "Later on the installed card only hides it for this run";
    EXPECT_FALSE(update_notice(app.updates, app.session, installed));
}

TEST_F(UpdateRulesTest, RestartAsksAboutUnsavedChangesOnlyWhenAutoSaveIsOffForASavedProject) {
    const platform::UpdateStatus installed{.info = offer("1.8.0"), .installed = {{"1.8.0", program}}};
    app.settings.auto_save_enabled = false;
    ASSERT_TRUE(save_as_path(app.save_context(), app.folder / "p.kvl"));
    app.edit([](project::Project& project) { project.speakers.front().gain += 1; });
    apply_update_actions(app.update_context(), std::array{UpdateAction::RestartNow},
                         update_notice(app.updates, app.session, installed), installed);
    EXPECT_EQ(app.guard.pending_action, PendingAction(RestartAfterUpdate{program}));
    EXPECT_FALSE(app.guard.exit_confirmed);

    app.guard.pending_action.reset();
    app.settings.auto_save_enabled = true;
    apply_update_actions(app.update_context(), std::array{UpdateAction::RestartNow},
                         update_notice(app.updates, app.session, installed), installed);
    EXPECT_TRUE(app.guard.exit_confirmed);
    EXPECT_FALSE(app.guard.pending_action);
}

TEST_F(UpdateRulesTest, ARestartThatCannotStartTheProgramSaysSoAndKeepsRunning) {
    restart_after_update(app.guard, app.toasts, app.folder / "missing.AppImage");
    EXPECT_FALSE(app.guard.exit_confirmed);
    EXPECT_THAT(app.toast_texts(), ElementsAre(StartsWith("Could not restart automatically: ")));
}

TEST_F(UpdateRulesTest, TheWhatsNewNoticeIsDueOncePerVersion) {
    app.session.last_seen_version = "1.7.0";
    note_running_version(app.updates, app.session);
    EXPECT_TRUE(app.updates.whats_new_pending);
    EXPECT_EQ(app.session.last_seen_version, project::app_version);
    app.updates.whats_new_pending = false;
    note_running_version(app.updates, app.session);
    EXPECT_FALSE(app.updates.whats_new_pending);

    // A first start is an installation: nothing was updated.
    app.session.last_seen_version.clear();
    note_running_version(app.updates, app.session);
    EXPECT_FALSE(app.updates.whats_new_pending);
    EXPECT_EQ(app.session.last_seen_version, project::app_version);
}

} // namespace
} // namespace korvel::app
