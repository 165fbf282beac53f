#include "app/history/snapshot.h"
#include "app/history/undo.h"
#include "app/notices.h"
#include "app/project_files/unsaved_guard.h"
#include "app/settings/audio_rules.h"
#include "app/state/app_state.h"
#include "app/tests/support/commit_rig.h"
#include "app/updates/update_notices.h"
#include "base/files.h"
#include "base/scope_exit.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <functional>

namespace korvel::app {
namespace {

using namespace testing;
using Kind = UpdateNotice::Kind;

platform::UpdateInfo offer(std::string_view version) {
    return {.version = *platform::parse_semantic_version(version), .notes = "- Faster"};
}

/// What the update rules read and change, on a project under the commit's rule: an updater that reaches no
/// service, the session, and the guard that holds a restart back while work would be lost.
struct UpdateRig : CommitRig {
    UpdateContext update_context() {
        return {.updates = updates,
                .session = session,
                .settings = settings,
                .guard = guard,
                .toasts = toasts,
                .frames = frames,
                .wake_up = wake_up,
                .start_updater = start_updater,
                .project = project,
                .analysis = analysis,
                .history = history,
                .file = file};
    }

    /// As a save to `path` leaves the project: named by the session, and as its file holds it.
    void saved_to(const std::filesystem::path& path) {
        session.project_path = path;
        file.last_saved = extract_snapshot_data(project, analysis);
    }

    UpdateNotices updates;
    SessionState session;
    UnsavedGuard guard;
    WakeUp wake_up = [] {};
    UpdaterStart start_updater;
    TemporaryFolder folder;
};

/// The rules run on the states that the tests give them.
struct UpdateRulesTest : Test {
    UpdateRulesTest() {
        app.updates.update_handle = std::make_shared<platform::UpdateHandle>(
            platform::UpdaterSettings{.running_version = "1.7.1", .service_url = "http://127.0.0.1:9"});
        EXPECT_TRUE(write_file_atomically(program, "#!/bin/sh\n", {.mode = 0755}));
    }

    UpdateRig app;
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
    app.saved_to(app.folder / "p.kvl");
    ASSERT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.file));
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

/// A notice that Korvel posts of itself, posted in English, reads after a switch to French as the one posted in
/// French, and back: what is on screen follows the language, whichever was in use when it came.
TEST(KorvelNoticeLanguage, ANoticeOnScreenFollowsALanguageSwitch) {
    const ScopeExit english{[] { set_language(Language::English); }};
    const TemporaryFolder folder;
    const std::vector<std::pair<std::string_view, std::function<void(view::Toasts&)>>> posters{
        {"restart failed",
         [&](view::Toasts& toasts) {
             UnsavedGuard guard;
             restart_after_update(guard, toasts, folder / "missing.AppImage");
         }},
        {"no update service", [](view::Toasts& toasts) { check_for_updates_now(UpdateNotices{}, toasts); }},
        {"no web browser", [](view::Toasts& toasts) { tell_unopened_address(toasts, "https://example.org/manual"); }},
        {"no email client", [](view::Toasts& toasts) { tell_unopened_address(toasts, "mailto:help@example.org"); }},
        {"devices not refreshed",
         [](view::Toasts& toasts) {
             report_refresh(toasts, fail(Phrase("the sound server is gone", "le serveur de son a disparu")));
         }},
    };
    for (const auto& [name, post] : posters) {
        SCOPED_TRACE(name);
        std::array<view::Toasts, 2> posted; // In English, then in French.
        set_language(Language::English);
        post(posted[0]);
        set_language(Language::French);
        post(posted[1]);
        ASSERT_EQ(posted[0].list().size(), 1U);
        ASSERT_EQ(posted[1].list().size(), 1U);
        const std::string french = posted[1].list()[0].shown_text();
        EXPECT_EQ(posted[0].list()[0].shown_text(), french);
        set_language(Language::English);
        const std::string english_text = posted[0].list()[0].shown_text();
        EXPECT_EQ(posted[1].list()[0].shown_text(), english_text);
        EXPECT_NE(english_text, french);
    }
}

} // namespace
} // namespace korvel::app
