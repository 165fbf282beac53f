#include "app/commit.h"
#include "app/drivers/driver_edits.h"
#include "app/history/undo.h"
#include "app/lifecycle.h"
#include "app/measurements/import_batch.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "app/tests/support/finish_reading.h"
#include "app/tests/support/measured_project.h"
#include "app/tests/support/project_in_place.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "base/files.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "project/file/project_file.h"
#include "project/file/project_paths.h"
#include "project/limits.h"
#include "project/tests/support/sample_projects.h"

#include <unistd.h>

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace std::chrono_literals;
using project::Project;
using std::filesystem::path;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::SizeIs;

void set_gain(TestApp& app, double gain_db) {
    app.edit([&](Project& project) { project.speakers[0].gain = gain_db; });
}

/// The first driver's gain as the file has it; none without a file that reads.
std::optional<double> gain_in(const path& file) {
    const PhraseResult<project::LoadedProject> loaded = project::load_project_file(file);
    return loaded ? std::optional(loaded->project.speakers[0].gain) : std::nullopt;
}

/// Gives the project a file in a folder of its own, whose removal makes saves fail.
path give_file(TestApp& app) {
    const path file = app.folder / "work" / "box.kvl";
    std::filesystem::create_directory(file.parent_path());
    EXPECT_TRUE(save_as_path(app.save_context(), file));
    return file;
}

class ProjectFiles : public testing::Test {
protected:
    ~ProjectFiles() override { std::filesystem::remove_all(recovery.parent_path()); }

    const path recovery = *project::recovered_session_path();
    TemporaryFolder installation;
    const path state = installation / "app.ron";
};

TEST_F(ProjectFiles, NoRequestLosesTheProject) {
    const path other = installation / "other.kvl";
    ASSERT_TRUE(project::write_project_file(other, project::project_of(3)));
    const PendingAction actions[] = {NewProject{project::RoomCalibration{}}, OpenProject{}, OpenPath{other}, Quit{}};
    for (const PendingAction& action : actions) {
        for (int row = 0; row < 16; ++row) {
            const bool unsaved = row & 1, auto_save = row & 2, has_path = row & 4, failing = row & 8;
            SCOPED_TRACE(sformat("action {}, unsaved {}, auto-save {}, path {}, failing {}", action.index(), unsaved,
                                 auto_save, has_path, failing));
            TestApp app;
            app.settings.auto_save_enabled = auto_save;
            const path file = has_path ? give_file(app) : path();
            if (failing)
                std::filesystem::remove_all(app.folder / "work");
            if (unsaved)
                app.project.speakers[0].gain = -7; // Not even committed yet.
            app.dialogs.answer({other});

            request_action(app.project_replacement(), action);
            finish_reading(app.reading, app.frames, app.toasts);
            const bool saved = unsaved && auto_save && has_path && !failing;
            const bool asks = unsaved && !saved;
            const bool done =
                app.guard.exit_confirmed || app.project.is_room_calibration() || app.project.n_speakers == 3;
            EXPECT_EQ(app.guard.pending_action, asks ? std::optional(action) : std::nullopt);
            EXPECT_EQ(done, !asks);
            EXPECT_EQ(gain_in(file) == -7, saved);
            EXPECT_EQ(app.toast_texts().size(), unsaved && auto_save && has_path && failing ? 1u : 0u);
        }
    }
}

TEST_F(ProjectFiles, ASaveWritesTheLoudspeakerAsSourcesForARoom) {
    TestApp app;
    app.open(measured_project(2));
    const path file = give_file(app);
    set_gain(app, -1);
    save_project_now(app.save_context());
    finish_queued_saves(app.save_context());
    ASSERT_EQ(gain_in(file), -1);
    const std::string json = project::read_project_file(file).value();
    const std::size_t section = json.find(R"("tolvane_room":{"version":1,"frequencies":[5.0,)");
    ASSERT_NE(section, std::string::npos);
    // Each driver, measured on axis in the enclosure that it was given, is a point source at its cone.
    std::size_t ways = 0;
    for (std::size_t at = json.find(R"("kind":"driver")", section); at != std::string::npos;
         at = json.find(R"("kind":"driver")", at + 1))
        ++ways;
    EXPECT_EQ(ways, 2u);
}

TEST_F(ProjectFiles, TheQuestionStaysUntilTheSaveSucceeds) {
    TestApp app;
    set_gain(app, -2);
    request_action(app.project_replacement(),
                   NewProject{project::HypexFusionAmp{project::DeviceModel::FA253, project::FirPosition::Input}});
    answer_unsaved_changes(app.project_replacement(), UnsavedAnswer::Save); // The file dialog is cancelled.
    app.dialogs.answer({app.folder / "missing" / "box"});
    answer_unsaved_changes(app.project_replacement(), UnsavedAnswer::Save);
    EXPECT_TRUE(app.guard.pending_action);
    EXPECT_THAT(app.toast_texts(), ElementsAre(HasSubstr("Error saving file: ")));

    ASSERT_TRUE(write_file_atomically(app.folder / "box.kvl", "older"));
    app.dialogs.answer({app.folder / "box"});
    app.dialogs.answer({app.folder / "box.2"});
    answer_unsaved_changes(app.project_replacement(), UnsavedAnswer::Save);
    EXPECT_EQ(app.dialogs.shown.back().file_name, "box.kvl");
    EXPECT_EQ(read_file(app.folder / "box.kvl"), "older");
    EXPECT_EQ(gain_in(app.folder / "box.2.kvl"), -2);

    app.run_until_at_rest();
    const Project& fresh = app.project;
    EXPECT_EQ(std::tuple(fresh.n_speakers, fresh.n_taps, fresh.global_fir_n_taps, fresh.sample_rate()),
              std::tuple(3u, 16u, 4500u, 93750u));
    EXPECT_FALSE(app.guard.pending_action || app.session.project_path || can_undo(app.history, app.edits) ||
                 has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
}

TEST_F(ProjectFiles, AutoSaveWakesItselfAndReportsARunOfFailuresOnce) {
    TestApp app;
    const path file = give_file(app);
    const auto pass = [&](Duration duration) {
        app.advance(duration);
        finish_queued_saves(app.save_context());
        app.frame();
    };
    set_gain(app, -1);
    pass(59s);
    EXPECT_EQ(gain_in(file), 0);
    pass(1s);
    EXPECT_EQ(gain_in(file), -1);
    EXPECT_EQ(app.notices.status_message->text.en, "Auto-saved");

    std::filesystem::remove_all(file.parent_path());
    set_gain(app, -2);
    pass(60s);
    pass(60s);
    EXPECT_THAT(app.toast_texts(), SizeIs(1));
    request_action(app.project_replacement(), Quit{});
    EXPECT_FALSE(app.guard.exit_confirmed);

    std::filesystem::create_directory(file.parent_path());
    pass(60s);
    EXPECT_EQ(gain_in(file), -2);
    pass(60s);
    EXPECT_FALSE(app.frames.next) << "nothing is left to wake up for";
}

TEST_F(ProjectFiles, AQuitWritesTheProjectOnce) {
    for (const bool held_back : {false, true}) {
        SCOPED_TRACE(held_back ? "an edit awaiting its commit" : "a committed edit");
        TestApp app;
        app.settings.auto_save_enabled = true;
        const path file = give_file(app);
        if (held_back) {
            app.project.speakers[0].gain = -4;
            app.edits.snapshot_pending = true;
        } else {
            set_gain(app, -4);
        }
        request_action(app.project_replacement(), Quit{});
        ASSERT_TRUE(app.guard.exit_confirmed);
        EXPECT_EQ(gain_in(file), -4);
        std::filesystem::remove(file);
        on_exit(app);
        EXPECT_FALSE(std::filesystem::exists(file)) << "the save before the window closed is the last";
    }
}

TEST_F(ProjectFiles, TheLogTellsOnceWhatTheExitSaved) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "an edit since the last save" : "nothing new");
        TestApp app;
        app.settings.auto_save_enabled = true;
        give_file(app);
        app.run_until_at_rest();
        if (edited)
            set_gain(app, -4);
        const LogCapture log;
        request_action(app.project_replacement(), Quit{});
        ASSERT_TRUE(app.guard.exit_confirmed);
        on_exit(app);
        const std::string text = log.text();
        const auto lines = [&](std::string_view line) {
            std::size_t count = 0;
            for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
                ++count;
            return count;
        };
        EXPECT_EQ(lines("save before exit"), 1u) << text;
        EXPECT_EQ(lines(edited ? "Performing synchronous save" : "Skipping save before exit"), 1u) << text;
    }
}

/// Whatever puts another project in place drops what was said of the old one, its errors, its undo and its notices
/// that stay until closed, and keeps what Korvel said of itself.
TEST_F(ProjectFiles, TheToastsOfAReplacedProjectGoWithIt) {
    const path other = installation / "other.kvl";
    ASSERT_TRUE(project::write_project_file(other, project::project_of(1)));
    const std::pair<const char*, std::function<void(TestApp&)>> replacements[] = {
        {"new room",
         [](TestApp& app) {
             request_action(app.project_replacement(), NewProject{project::RoomCalibration{}});
             answer_unsaved_changes(app.project_replacement(), UnsavedAnswer::DontSave);
         }},
        {"new loudspeaker", [](TestApp& app) { start_new_project(app.project_replacement()); }},
        {"opened", [&](TestApp& app) { ASSERT_TRUE(load_project_from_path(app.project_replacement(), other)); }},
    };
    for (const auto& [name, replace] : replacements) {
        SCOPED_TRACE(name);
        TestApp app;
        const path file = give_file(app);
        std::filesystem::remove_all(file.parent_path());
        set_gain(app, -1);
        ASSERT_FALSE(save_to_existing_path(app.save_context()));
        app.toasts.error(Phrase::same("Error saving file: it went"));
        app.toasts.warning(
            Phrase::same("Imported WAV: a (H0° V0°) - it replaces the measurement that was there: Edit > "
                         "Undo brings it back"),
            view::until_closed);
        app.toasts.about_korvel().warning(Phrase::same("The settings cannot be saved"), view::until_closed);
        replace(app);
        EXPECT_THAT(app.toast_texts(), ElementsAre("The settings cannot be saved"));
    }
}

TEST_F(ProjectFiles, UndoingASavedEditLeavesSomethingUnsaved) {
    TestApp app;
    give_file(app);
    set_gain(app, -1);
    save_project_now(app.save_context());
    apply_undo(app.history_context());
    app.run_until_at_rest();
    EXPECT_TRUE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
}

TEST_F(ProjectFiles, AFileThatReadOnlyInPartIsNotReplacedUnasked) {
    Project crowded = project::project_of(project::max_drivers + 10);
    const path crowded_file = installation / "crowded.kvl";
    ASSERT_TRUE(project::write_project_file(crowded_file, crowded));
    // A hand-made file whose count of drivers says less than its list holds.
    Project miscounted = project::project_of(200);
    miscounted.n_speakers = 1;
    const path miscounted_file = installation / "miscounted.kvl";
    ASSERT_TRUE(project::write_project_file(miscounted_file, miscounted));
    const path old_file = installation / "old.kvl";
    ASSERT_TRUE(write_file_atomically(old_file,
                                      R"({"version":"1.5.0","n_speakers":1,"speakers":[{"gain":-1.0}],"precious":1})"));
    const struct {
        path file;
        std::string notice;
    } cases[] = {
        {old_file, "compatibility mode"},
        {crowded_file, "This file holds 60 drivers, and a project at most 50: drivers 51 to 60 were left out."},
        {miscounted_file,
         "This file holds more than 50 drivers, a project's most: those after the 50th were left out."},
    };
    for (const auto& [file, notice] : cases) {
        SCOPED_TRACE(file);
        const Result<std::string> bytes = read_file(file);
        TestApp app;
        ASSERT_TRUE(load_project_from_path(app.project_replacement(), file));
        EXPECT_THAT(tr(app.notices.message), HasSubstr(notice));
        EXPECT_LE(app.project.speakers.size(), project::max_drivers);
        EXPECT_EQ(app.project.n_speakers, app.project.speakers.size());

        app.run_until_at_rest();
        set_gain(app, -5);
        app.advance(200s);
        request_action(app.project_replacement(), Quit{});
        EXPECT_TRUE(app.guard.pending_action);
        on_exit(app);
        EXPECT_EQ(read_file(file), bytes);

        bool saved = false;
        save_project_blocking(app.save_context(), [&] { saved = true; });
        EXPECT_FALSE(saved) << "Save asks where, and the question was cancelled";
        EXPECT_EQ(read_file(file), bytes);
        // Choosing the very file asks again, saying what replacing it would lose, even through another link to it.
        const path link = file.parent_path() / "link.kvl";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(file, link);
        for (const bool replace : {false, true}) {
            app.dialogs.answer({replace ? file : link});
            save_project_blocking(app.save_context(), [&] { saved = true; });
            ASSERT_TRUE(app.saving.replace_question);
            EXPECT_THAT(tr(join(app.saving.file.losses, "\n")), HasSubstr(notice));
            EXPECT_FALSE(saved);
            answer_replace_question(app.save_context(), replace);
            EXPECT_FALSE(app.saving.replace_question);
            if (!replace) {
                EXPECT_EQ(read_file(file), bytes);
            }
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(gain_in(file), -5);
        EXPECT_TRUE(auto_saves(app.settings, app.session, app.saving.file));
    }
}

TEST_F(ProjectFiles, OpeningChangesNeitherTheFileNorOnFailureTheProject) {
    Project stored = project::project_of(2);
    stored.speakers[0].mic_calibration_full = project::MicCalibration{"Mic A", -1.0, project::two_points(0.5)};
    const path file = installation / "box.kvl";
    ASSERT_TRUE(project::write_project_file(file, stored));
    const Result<std::string> bytes = read_file(file);

    TestApp app;
    app.windows.iir_wins_open[0] = app.windows.speaker_ir_windows[2].is_open = true;
    open_handed_project(app.project_replacement(), installation / "box.KVL");
    open_handed_project(app.project_replacement(), file);
    app.run_until_at_rest();
    EXPECT_THAT(app.toast_texts(), ElementsAre("Calibration imported: Mic A"));
    EXPECT_FALSE(app.windows.iir_wins_open[0] || app.windows.speaker_ir_windows[2].is_open);

    open_handed_project(app.project_replacement(), installation / "gone.kvl");
    finish_reading(app.reading, app.frames, app.toasts);
    EXPECT_THAT(app.toast_texts(), Contains(HasSubstr((installation / "gone.kvl").string() + ": Error reading file: ")))
        << "a file that is not there is named";
    EXPECT_EQ(app.session.project_path, file);
    EXPECT_THAT(app.session.recent_projects, ElementsAre(file));
    app.advance(200s);
    on_exit(app);
    EXPECT_EQ(read_file(file), bytes);
}

TEST_F(ProjectFiles, EveryModesNewProjectAndAMeasuredOneOpenAgainAsTheyWereSaved) {
    std::vector<project::ProjectMode> modes{project::LoudspeakerDesign{}, project::RoomCalibration{}};
    for (std::size_t model = 0; model < project::device_model_names.size(); ++model)
        for (const project::FirPosition position : {project::FirPosition::Input, project::FirPosition::Output})
            modes.push_back(project::HypexFusionAmp{static_cast<project::DeviceModel>(model), position});
    TestApp app;
    const path first = app.folder / "first.kvl", second = app.folder / "second.kvl";
    const auto reopens_unchanged = [&](std::string_view what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(save_as_path(app.save_context(), first));
        ASSERT_TRUE(load_project_from_path(app.project_replacement(), first));
        app.run_until_at_rest();
        EXPECT_EQ(tr(app.notices.message), "");
        EXPECT_THAT(app.toast_texts(), testing::IsEmpty());
        ASSERT_TRUE(save_as_path(app.save_context(), second));
        EXPECT_TRUE(read_file(second).value() == read_file(first).value()) << "the next save writes other bytes";
    };
    for (const project::ProjectMode& mode : modes) {
        start_new_project(app.project_replacement(), mode);
        app.run_until_at_rest();
        const auto* amplifier = std::get_if<project::HypexFusionAmp>(&mode);
        reopens_unchanged(amplifier           ? sformat("{} {}", project::device_model_name(amplifier->model),
                                              amplifier->fir_position == project::FirPosition::Input ? "in" : "out")
                          : mode.index() == 0 ? "loudspeaker"
                                              : "room");
    }
    app.open(measured_project(2));
    reopens_unchanged("measured");
}

TEST_F(ProjectFiles, TheNextStartFindsTheProjectAndItsWindows) {
    const path file = installation / "box.kvl";
    {
        TestApp app(state);
        ASSERT_TRUE(save_as_path(app.save_context(), file));
        app.windows.iir_wins_open[0] = app.windows.settings_open = true;
        app.frame([&] { app.project.speakers[0].gain = -3, app.project.need_update = true; });
        on_exit(app);
    }
    {
        TestApp app(state);
        EXPECT_EQ(app.project.speakers[0].gain, -3);
        EXPECT_TRUE(app.windows.iir_wins_open[0]);
        EXPECT_FALSE(app.windows.settings_open ||
                     has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    }
    std::filesystem::remove(file);
    TestApp app(state);
    EXPECT_THAT(tr(app.notices.message), HasSubstr("Previous project not found:\n" + file.string()));
    EXPECT_FALSE(app.session.project_path);
}

TEST_F(ProjectFiles, AnUntitledProjectComesBackUntilItIsDiscarded) {
    {
        TestApp app(state);
        set_gain(app, -3);
        on_exit(app);
    }
    for (const bool discard : {false, true}) {
        TestApp app(state);
        EXPECT_EQ(app.project.speakers[0].gain, -3);
        EXPECT_THAT(app.toast_texts(), ElementsAre(HasSubstr("Unsaved session from last time recovered")));
        EXPECT_FALSE(app.session.project_path || !app.session.recent_projects.empty());
        EXPECT_TRUE(exists(recovery)) << "a crash now must not lose it";
        request_action(app.project_replacement(), Quit{});
        ASSERT_TRUE(app.guard.pending_action);
        if (discard)
            answer_unsaved_changes(app.project_replacement(), UnsavedAnswer::DontSave);
        on_exit(app);
        EXPECT_NE(exists(recovery), discard);
    }
}

TEST_F(ProjectFiles, AnEndUnaskedKeepsEveryKindOfWorkAndTheNextStartBringsItBack) {
    for (int row = 0; row < 8; ++row) {
        const bool has_path = row & 1, auto_save = row & 2, asked = row & 4;
        SCOPED_TRACE(sformat("path {}, auto-save {}, asked {}", has_path, auto_save, asked));
        std::filesystem::remove(state);
        path file;
        {
            TestApp app(state);
            app.settings.auto_save_enabled = auto_save;
            if (has_path) {
                file = installation / "box.kvl"; // Beyond this run's own folder, which goes with it.
                ASSERT_TRUE(save_as_path(app.save_context(), file));
            }
            set_gain(app, -3);
            // A quit that the user answered "Don't save" to, or an end that nobody was asked about.
            if (asked)
                app.guard.discard_on_exit = true;
            else
                app.guard.ended_unasked = true;
            ASSERT_TRUE(on_exit(app));
        }
        const bool saved = has_path && auto_save;
        EXPECT_EQ(gain_in(file) == -3, saved && !asked);
        EXPECT_EQ(exists(recovery), !saved && !asked);
        EXPECT_EQ(exists(project::recovery_owner_file(recovery)), has_path && !saved && !asked);

        TestApp next(state);
        EXPECT_EQ(next.project.speakers[0].gain == -3, !asked);
        EXPECT_EQ(next.session.project_path, has_path ? std::optional(file) : std::nullopt);
        if (!asked && has_path && !auto_save) {
            EXPECT_THAT(next.toast_texts(), ElementsAre(HasSubstr("The unsaved changes to box.kvl from last time")));
            // A save puts the changes in the project's file, which no longer needs the recovery file.
            ASSERT_TRUE(save_to_existing_path(next.save_context()));
            EXPECT_EQ(gain_in(file), -3);
            EXPECT_FALSE(exists(recovery) || exists(project::recovery_owner_file(recovery)));
        }
        next.guard.discard_on_exit = true;
        on_exit(next);
        std::filesystem::remove(file);
    }
}

TEST_F(ProjectFiles, UnsavedWorkGoesElsewhereWhenItsFolderTakesNoFileAndTheNextStartSaysWhere) {
    std::filesystem::remove_all(recovery.parent_path());
    ASSERT_TRUE(write_file_atomically(recovery.parent_path(), "a file where the folder should be"));
    {
        TestApp app(state);
        set_gain(app, -3);
        on_exit(app);
    }
    const path elsewhere = project::recovery_places(false).at(1);
    ASSERT_TRUE(exists(elsewhere));
    {
        TestApp app(state);
        EXPECT_EQ(app.project.speakers[0].gain, -3);
        EXPECT_THAT(app.toast_texts(), ElementsAre(HasSubstr(sformat("recovered from {}, where it went", elsewhere))));
        app.guard.discard_on_exit = true;
        on_exit(app);
    }
    EXPECT_FALSE(exists(elsewhere));
    std::filesystem::remove(recovery.parent_path());
}

TEST_F(ProjectFiles, AnExitThatCanKeepTheUnsavedWorkNowhereFails) {
    // A file stands where each folder of a recovery file should be. The program's start needs the temporary folder,
    // so the folders of the runtime and temporary folders are blocked once it has started, in the test's own
    // runtime and temporary folders: the environment stays as it is while the program's threads read it.
    const std::vector<path> blocked = {recovery.parent_path(), path(std::getenv("XDG_RUNTIME_DIR")) / "korvel",
                                       std::filesystem::temp_directory_path() / sformat("korvel-{}", geteuid())};
    const auto block = [](const path& folder) {
        std::filesystem::remove_all(folder);
        return write_file_atomically(folder, "a file where the folder should be");
    };
    ASSERT_TRUE(block(blocked[0]));
    const ScopeExit unblock([&] {
        for (const path& each : blocked)
            std::filesystem::remove(each);
    });
    TestApp app(state);
    set_gain(app, -3);
    ASSERT_TRUE(block(blocked[1]));
    ASSERT_TRUE(block(blocked[2]));
    const PhraseStatus exited = on_exit(app);
    ASSERT_FALSE(exited);
    EXPECT_THAT(exited.error().en, HasSubstr("the unsaved work could not be written anywhere"));
    EXPECT_THAT(exited.error().en, HasSubstr(blocked[1].string()));
}

TEST_F(ProjectFiles, UntitledWorkOutlivesEveryCrashUntilItIsSaved) {
    const auto crash = [](TestApp& app) { app.saving.worker.wait(); }; // Ends with no exit sequence.
    {
        TestApp app(state);
        app.frame([&] {
            app.editing.changed |= add_new_driver(app.project, app.settings).changed;
            app.editing.changed |= add_new_driver(app.project, app.settings).changed;
        });
        app.run_until_at_rest();
        app.advance(auto_save_interval);
        EXPECT_FALSE(exists(recovery)) << "no sooner than the auto-save timer";
        app.advance(1s);
        crash(app);
    }
    for (int start = 0; start < 2; ++start) {
        TestApp app(state);
        EXPECT_EQ(app.project.speakers.size(), 3u);
        crash(app);
    }
    const path file = installation / "kept.kvl";
    {
        TestApp app(state);
        ASSERT_TRUE(save_as_path(app.save_context(), file));
        EXPECT_FALSE(exists(recovery));
        on_exit(app);
    }
    TestApp app(state);
    EXPECT_EQ(app.session.project_path, file);
    EXPECT_EQ(app.project.speakers.size(), 3u);
}

TEST_F(ProjectFiles, SavesCutShortLeaveNothingThatTheNextStartKeeps) {
    const path folder = installation / "work";
    const path file = folder / "box.kvl";
    ASSERT_TRUE(create_folders(folder));
    ASSERT_TRUE(project::write_project_file(file, project::project_of(2)));
    const std::vector<path> left = {folder / "korvel_tmp_a1B2c3.kvl", folder / ".korvel_tmp_Zz9Yy8"};
    const std::vector<path> kept = {folder / "korvel_tmp_mine.kvl", folder / ".korvel_tmp_a1B2c3.kvl",
                                    folder / "notes.txt"};
    for (const path& name : left)
        ASSERT_TRUE(write_file_atomically(name, "cut short"));
    for (const path& name : kept)
        ASSERT_TRUE(write_file_atomically(name, "not ours"));
    // A report this very window is writing beside the project.
    Result<AtomicFile> being_written = AtomicFile::create(folder / "report.txt");
    ASSERT_TRUE(being_written);

    TestApp app;
    ASSERT_TRUE(load_project_from_path(app.project_replacement(), file));
    for (const path& name : left)
        EXPECT_FALSE(exists(name)) << name;
    for (const path& name : kept)
        EXPECT_TRUE(exists(name)) << name;
    set_gain(app, -2);
    ASSERT_TRUE(save_to_existing_path(app.save_context()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 5) << "a save leaves no file behind";
    ASSERT_TRUE(being_written->write("whole"));
    EXPECT_TRUE(being_written->commit()) << "the report being written is left to finish";
}

TEST_F(ProjectFiles, ANewProjectLeavesNoRangeOfTheOldOne) {
    TestApp app;
    app.graph_state.speakers.shared_x_bounds_temporal = AxisRange{6.9, 23.5};
    app.graph_state.impulse_x_bounds = AxisRange{6.9, 23.5};
    // Nor the crop that the old one's spectrogram found in the same frame.
    app.editing.found_spectrogram_ranges = engine::FoundRanges{.shown_time_start = 1.5, .shown_time_end = 9.0};
    start_new_project(app.project_replacement());
    EXPECT_EQ(app.graph_state, GraphStateManager());
    app.frame();
    EXPECT_EQ(app.analysis.spectrogram.crop_cqt_end_ms, project::SpectrogramSettings{}.crop_cqt_end_ms);
}

TEST_F(ProjectFiles, ARecoveryFileThatCannotBeUsedIsKept) {
    ASSERT_TRUE(create_folders(recovery.parent_path()));
    ASSERT_TRUE(write_file_atomically(recovery, "cut short"));
    const TestApp damaged(state);
    ASSERT_TRUE(project::write_project_file(recovery, project::project_of(2)));
    const TestApp wary(state, 1);
    EXPECT_EQ(wary.project.n_speakers, 1u);
    EXPECT_THAT(wary.toast_texts(), Contains(HasSubstr("The unsaved work of last time is kept in " +
                                                       recovery.parent_path().string() + "/recovered_session_")));

    EXPECT_FALSE(exists(recovery));
    // Beside them only the hold of this window's recovery file.
    EXPECT_EQ(std::ranges::count_if(std::filesystem::directory_iterator(recovery.parent_path()),
                                    [](const auto& entry) { return entry.path().extension() == ".kvl"; }),
              2);

    // Every later start says where they are, until the user closes the notice or opens the file.
    const auto told = [](const TestApp& app) {
        std::vector<path> files;
        for (const view::Toast& toast : app.toasts.list()) {
            const std::string_view start = "Unsaved work of an earlier time is still kept in ";
            if (toast.shown_text().starts_with(start))
                files.emplace_back(
                    toast.shown_text().substr(start.size(), toast.shown_text().find(".kvl: ") + 4 - start.size()));
        }
        std::ranges::sort(files);
        return files;
    };
    std::vector<path> aside;
    {
        TestApp later(state);
        aside = told(later);
        ASSERT_THAT(aside, SizeIs(2));
        later.frame();
        later.guard.discard_on_exit = true;
        on_exit(later);
    }
    {
        TestApp closing(state);
        ASSERT_EQ(told(closing), aside);
        // As the drawing does when the user closes the first notice.
        std::erase_if(closing.toasts.shown(), [&](const view::ShownToast& shown) {
            return shown.toast.owner == set_aside_recovery_notice(aside[0]);
        });
        closing.toasts.closed_by_user(set_aside_recovery_notice(aside[0]));
        closing.frame();
        closing.guard.discard_on_exit = true;
        on_exit(closing);
    }
    {
        TestApp opening(state);
        ASSERT_THAT(told(opening), ElementsAre(aside[1]));
        ASSERT_TRUE(load_project_from_path(opening.project_replacement(), aside[1]));
        opening.frame();
        EXPECT_THAT(told(opening), SizeIs(0)) << "its notice goes when the file is opened";
        on_exit(opening);
    }
    const TestApp answered(state);
    EXPECT_THAT(told(answered), SizeIs(0));
    EXPECT_TRUE(exists(aside[0]) && exists(aside[1]));
}

TEST_F(ProjectFiles, AFileIsReadBesideTheFramesAndLandsInOneMove) {
    const path file = installation / "three.kvl";
    ASSERT_TRUE(project::write_project_file(file, project::project_of(3)));
    TestApp app;
    const path measurement = fixtures::wav_file(app.folder.path(), "woofer.wav", fixtures::spike(100));
    std::optional<PhraseStatus> told;
    ASSERT_TRUE(open_project_file(app.project_replacement(), file, [&](const PhraseStatus& opened) { told = opened; }));

    // Until a frame lands it, the open project stays whole, and frames go on.
    EXPECT_TRUE(app.reading.busy());
    EXPECT_EQ(app.project.n_speakers, 1u);
    const std::string refusal = "Korvel is still reading three.kvl: try again once it is done.";
    EXPECT_EQ(open_project_file(app.project_replacement(), file).error().en, refusal);
    open_driver_ir_window(app.ir_window_context(), 0);
    import_ir_files(IrWindow(app.ir_window_context(), 0), std::vector{measurement});
    EXPECT_THAT(app.toast_texts(), ElementsAre(refusal));
    EXPECT_FALSE(has_ir(app.project.speakers[0]));

    app.run_until_at_rest();
    EXPECT_EQ(app.project.n_speakers, 3u);
    EXPECT_EQ(app.session.project_path, file);
    EXPECT_EQ(told, PhraseStatus());
    EXPECT_FALSE(app.reading.busy());

    // A file that does not read leaves the project as it was, and says why to whoever asked.
    ASSERT_TRUE(open_project_file(app.project_replacement(), installation / "gone.kvl",
                                  [&](const PhraseStatus& opened) { told = opened; }));
    app.run_until_at_rest();
    ASSERT_TRUE(told && !*told);
    EXPECT_THAT(told->error().en, HasSubstr("No such file"));
    EXPECT_THAT(told->error().en, HasSubstr((installation / "gone.kvl").string())) << "the name that is not there";
    EXPECT_EQ(app.project.n_speakers, 3u);
    EXPECT_EQ(app.session.project_path, file);
}

TEST(ProjectInPlace, TheCommitAfterALoadTakesNoStep) {
    TestApp app;
    apply_project_data(app.project_replacement(), measured_project(2));
    app.run_until_at_rest();
    EXPECT_EQ(app.history.undo_steps(), 0u);
    EXPECT_FALSE(app.edits.project_dirty);
    EXPECT_FALSE(has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
}

/// Every way of putting a project in place asks for its whole recompute, and the commit of the next frame lowers both
/// flags as it hands them to the engine, which then computes the curves of the project.
TEST(ProjectInPlace, EachProjectPutInPlaceAsksForItsWholeRecomputeAndTheFrameHandsItOver) {
    const std::vector<std::pair<std::string, std::function<void(TestApp&)>>> installations{
        {"opened", [](TestApp& app) { apply_project_data(app.project_replacement(), measured_project(2)); }},
        {"new loudspeaker", [](TestApp& app) { start_new_project(app.project_replacement()); }},
        {"new room", [](TestApp& app) { start_new_project(app.project_replacement(), project::RoomCalibration{}); }},
        {"new amplifier",
         [](TestApp& app) { start_new_project(app.project_replacement(), project::HypexFusionAmp{}); }},
        {"undone",
         [](TestApp& app) {
             app.edit([](project::Project& project) { project.speakers[0].gain = -3; });
             ASSERT_TRUE(apply_undo(app.history_context()));
         }},
    };
    for (const auto& [name, install] : installations) {
        SCOPED_TRACE(name);
        TestApp app;
        app.open(measured_project(2));
        install(app);
        EXPECT_TRUE(app.project.need_update);
        const std::uint64_t revision = app.engine.curves_revision();

        app.frame();
        EXPECT_FALSE(app.project.need_update);
        app.run_until_at_rest();
        EXPECT_GT(app.engine.curves_revision(), revision);
    }
}

/// Two drivers, the first measured at two angles with a splice of one captured cone.
Project project_with_splice() {
    Project project = measured_project(2);
    project::Driver& driver = project.speakers[0];
    driver.measurement_at_or_insert(30, 0).raw_spk_ir = project::hann_pulse(150, 0.4);
    splice_one_captured_cone(driver);
    return project;
}

/// Work handed over for the commit in a frame was computed for the project as it stood in it: an undo or a redo that
/// restores another state, or a project put in place, in that frame, drops all of it, whatever its kind, and tells an
/// application why.
TEST(ProjectInPlace, NothingHandedOverForTheProjectAsItStoodLandsOnTheOneRestoredOrPutInPlace) {
    constexpr std::size_t marked_points = 4321;
    struct Pending {
        const char* kind;
        std::function<void(TestApp&)> hand_over;
        std::function<bool(const TestApp&)> landed;
    };
    const Pending pendings[] = {
        {"harmonics",
         [](TestApp& app) {
             project::OffAxisMeasurement analysed = app.project.speakers[0].measurements[0];
             analysed.thd_spectrum_points = marked_points;
             app.editing.analysed_harmonics.push_back(
                 {.driver_uid = app.project.speakers[0].uid, .measurement = std::move(analysed)});
         },
         [](const TestApp& app) {
             return std::ranges::any_of(app.project.speakers, [](const project::Driver& driver) {
                 return std::ranges::any_of(driver.measurements, [](const auto& measurement) {
                     return measurement.thd_spectrum_points == marked_points;
                 });
             });
         }},
        {"splice application",
         [](TestApp& app) {
             auto work = take_splice_application(app.project, 0);
             ASSERT_TRUE(work);
             run_splice_application(*work);
             ASSERT_GT(work->spliced.value_or(0), 0u);
             app.editing.finished_splices.push_back({.work = std::move(*work), .ticket = nullptr});
         },
         [](const TestApp& app) {
             return std::ranges::any_of(app.project.speakers, [](const project::Driver& driver) {
                 return (driver.nearfield_splice && driver.nearfield_splice->finalized) ||
                        std::ranges::any_of(driver.measurements,
                                            [](const auto& measurement) { return !measurement.spliced_ir.empty(); });
             });
         }},
        {"spectrogram ranges",
         [](TestApp& app) {
             app.editing.found_spectrogram_ranges = engine::FoundRanges{.shown_time_start = 1.5, .shown_time_end = 9.0};
         },
         [](const TestApp& app) {
             return app.analysis.spectrogram.crop_cqt_end_ms != project::SpectrogramSettings{}.crop_cqt_end_ms;
         }},
    };
    struct Replacement {
        const char* way;
        std::function<void(TestApp&)> before; ///< Committed before the frame that hands the work over.
        std::function<void(TestApp&)> replace;
        SpliceApplicationDropped dropped;
    };
    const Replacement replacements[] = {
        {"undo", [](TestApp& app) { set_gain(app, -3); },
         [](TestApp& app) { ASSERT_TRUE(apply_undo(app.history_context())); }, SpliceApplicationDropped::Restored},
        {"redo",
         [](TestApp& app) {
             set_gain(app, -3);
             ASSERT_TRUE(apply_undo(app.history_context()));
             app.run_until_at_rest();
         },
         [](TestApp& app) { ASSERT_TRUE(apply_redo(app.history_context())); }, SpliceApplicationDropped::Restored},
        {"new project", [](TestApp&) {}, [](TestApp& app) { start_new_project(app.project_replacement()); },
         SpliceApplicationDropped::Replaced},
        {"opened",
         [](TestApp& app) {
             ASSERT_TRUE(save_as_path(app.save_context(), app.folder / "box.kvl"));
             app.run_until_at_rest();
         },
         [](TestApp& app) { ASSERT_TRUE(load_project_from_path(app.project_replacement(), app.folder / "box.kvl")); },
         SpliceApplicationDropped::Replaced},
    };
    for (const Pending& pending : pendings)
        for (const Replacement& replacement : replacements) {
            SCOPED_TRACE(std::string(pending.kind) + " before " + replacement.way);
            TestApp app;
            app.settings.nearfield_boundary_elements = false;
            app.open(project_with_splice());
            replacement.before(app);
            pending.hand_over(app);
            const auto landing =
                app.editing.finished_splices.empty() ? nullptr : app.editing.finished_splices.front().landing;
            replacement.replace(app);
            app.frame();
            app.run_until_at_rest();
            EXPECT_FALSE(pending.landed(app));
            if (landing) {
                ASSERT_TRUE(landing->has_value()) << "told";
                EXPECT_EQ(**landing, std::unexpected(replacement.dropped));
            }
            EXPECT_TRUE(app.editing.analysed_harmonics.empty() && app.editing.finished_splices.empty() &&
                        !app.editing.found_spectrogram_ranges);
        }
}

} // namespace
} // namespace korvel::app
