#include "app/state/restore.h"
#include "app/state/state_store.h"
#include "app/tests/support/used_state.h"
#include "base/files.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using enum project::GraphType;

TEST(Restore, MendsWhatTheApplicationCannotUse) {
    const AppState state = restore_app_state("(default_fs_idx:7,default_smoothing_idx:7,spectrum_points_idx:3,"
                                             "default_n_taps:4000000000,iir_wins_open:[false,true],"
                                             "speaker_ir_windows:[],graph_order:[Step,Phase,Step])",
                                             0)
                               .value()
                               .state;
    AppState expected;
    expected.settings.default_n_taps = 65536;
    expected.settings.graph_order = {Frequency, Step, Etc, Phase, GroupDelay, THD, Impulse};
    expected.windows.iir_wins_open[1] = true;
    EXPECT_EQ(state, expected);
}

TEST(Restore, TrustsLessAfterEachFailedStart) {
    const std::string text = write_korvel_app_state(used_state()).value();
    EXPECT_EQ(restore_app_state(text, 0).value().state, used_state());

    AppState expected{.settings = used_state().settings};
    expected.session.recent_projects = {"/a.kvl", "/b.kvl"};
    EXPECT_EQ(restore_app_state(text, 1).value().state, expected);

    expected.settings.cache_limit_gb = AppState{}.settings.cache_limit_gb;
    expected.session.recent_projects = used_state().session.recent_projects;
    EXPECT_EQ(restore_app_state(text, 2).value().state, expected);

    EXPECT_FALSE(restore_app_state(text, 3));
}

class StoredState : public testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path path = folder / "Korvel/app.ron";
    std::filesystem::path backup = folder / "Korvel/app.ron.bak";

    void store(std::string_view contents) {
        ASSERT_TRUE(create_folders(path.parent_path()));
        ASSERT_TRUE(write_file_atomically(path, contents));
    }
};

TEST_F(StoredState, SurvivesARestartBesideOtherEntries) {
    StateFile first(path);
    EXPECT_FALSE(load_app_state(first, 0).damaged) << "a first start is no damage";
    first.set("window", "(1,\"2\")");
    ASSERT_TRUE(save_app_state(first, used_state()));

    StateFile second(path);
    const LoadedState loaded = load_app_state(second, 0);
    EXPECT_EQ(loaded.state, used_state());
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(*second.find("window"), "(1,\"2\")");
    EXPECT_FALSE(exists(backup));

    remove(path);
    ASSERT_TRUE(save_app_state(second, loaded.state));
    EXPECT_FALSE(exists(path)) << "an unchanged state is not written again";
}

TEST_F(StoredState, IsBackedUpWhenSomethingIsLost) {
    const std::pair<const char*, unsigned> cases[] = {
        {R"x({"app":"(language:German)"})x", 0},
        {R"x({"app":"(language:"})x", 0},
        {R"x({"app":"(langu)x", 0},
        {R"x({"app":"(language:French)"})x", 3},
    };
    for (const auto& [contents, failed_starts] : cases) {
        store(contents);
        const LoadedState loaded = load_app_state(StateFile(path), failed_starts);
        EXPECT_TRUE(loaded.damaged) << contents;
        EXPECT_EQ(loaded.state, AppState{});
        EXPECT_EQ(read_file(backup).value(), contents);
    }
}

TEST_F(StoredState, AFailedSaveIsReportedAndTriedAgain) {
    ASSERT_TRUE(write_file_atomically(path.parent_path(), "a file in the folder's place"));
    StateFile file(path);
    EXPECT_FALSE(save_app_state(file, used_state()));

    remove(path.parent_path());
    ASSERT_TRUE(save_app_state(file, used_state()));
    EXPECT_EQ(load_app_state(StateFile(path), 0).state, used_state());
}

TEST_F(StoredState, TheStoreSavesSoonAndTriesAFailedSaveAgainLaterAndTellsItOnce) {
    ASSERT_TRUE(write_file_atomically(path.parent_path(), "a file in the folder's place"));
    StateStore store{StateFile(path)};
    const Instant start{};
    EXPECT_LE(StateStore::interval, std::chrono::seconds(2)) << "a kill soon after a change keeps it";
    EXPECT_EQ(store.save_when_due(used_state(), start), start + StateStore::interval);
    const std::optional<Instant> retry = store.save_when_due(used_state(), start + StateStore::interval);
    EXPECT_EQ(retry, start + StateStore::interval + StateStore::retry_interval);
    const std::optional<std::string> told = store.take_failure_to_tell();
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, testing::HasSubstr(path.string()));
    EXPECT_THAT(*told, testing::HasSubstr("Not a directory"));
    EXPECT_EQ(store.save_when_due(used_state(), *retry), *retry + StateStore::retry_interval);
    EXPECT_EQ(store.take_failure_to_tell(), std::nullopt) << "told once";

    remove(path.parent_path());
    EXPECT_EQ(store.save_when_due(used_state(), *retry + StateStore::retry_interval), std::nullopt);
    EXPECT_EQ(load_app_state(StateFile(path), 0).state, used_state());

    // Once a save has succeeded, a new failure is told again, and a save asked for at once says why it failed.
    std::filesystem::remove_all(path.parent_path());
    ASSERT_TRUE(write_file_atomically(path.parent_path(), "a file in the folder's place"));
    AppState changed = used_state();
    changed.session.last_seen_version = "1.0.0";
    EXPECT_THAT(store.save(changed).error(), testing::HasSubstr("Not a directory"));
    EXPECT_TRUE(store.take_failure_to_tell());
}

TEST_F(StoredState, TwoWindowsKeepWhatEachChanged) {
    ASSERT_TRUE(create_folders(path.parent_path()));
    {
        StateFile first(path);
        first.set("theme", "Dark");
        ASSERT_TRUE(save_app_state(first, used_state()));
    }
    // Both windows start from the same file.
    const auto start_window = [&] {
        auto store = std::make_unique<StateStore>(StateFile(path));
        store->adopt(load_app_state(store->file, 0).state);
        return store;
    };
    std::unique_ptr<StateStore> a = start_window();
    std::unique_ptr<StateStore> b = start_window();

    AppState in_a = used_state();
    in_a.settings.language = project::LanguagePreference::English;
    a->file.set("theme", "Light");
    a->save(in_a);

    AppState in_b = used_state();
    in_b.settings.cache_limit_gb = 3;
    b->save(in_b); // As it quits.

    StateFile next(path);
    const AppState read = load_app_state(next, 0).state;
    EXPECT_EQ(read.settings.language, project::LanguagePreference::English) << "A's change survives B's quit";
    EXPECT_EQ(read.settings.cache_limit_gb, 3);
    EXPECT_EQ(*next.find("theme"), "Light");

    // A later change of the same setting in B wins, as the user made it last.
    in_b.settings.language = project::LanguagePreference::Auto;
    b->save(in_b);
    EXPECT_EQ(load_app_state(StateFile(path), 0).state.settings.language, project::LanguagePreference::Auto);
}

TEST_F(StoredState, AWindowStartedAfterAFailedStartKeepsWhatAnotherWindowChanged) {
    ASSERT_TRUE(create_folders(path.parent_path()));
    {
        StateFile first(path);
        ASSERT_TRUE(save_app_state(first, used_state()));
    }
    // After one failed start, a window forgets its session but starts from the stored state like any other.
    StateStore after_failure{StateFile(path)};
    LoadedState loaded = load_app_state(after_failure.file, 1);
    ASSERT_TRUE(loaded.as_stored);
    EXPECT_FALSE(loaded.state.session.project_path);
    after_failure.adopt(*loaded.as_stored);

    StateStore other{StateFile(path)};
    other.adopt(load_app_state(other.file, 0).state);
    AppState in_other = used_state();
    in_other.settings.cache_limit_gb = 3;
    other.save(in_other);

    after_failure.save(loaded.state);
    const AppState read = load_app_state(StateFile(path), 0).state;
    EXPECT_EQ(read.settings.cache_limit_gb, 3) << "the other window's change survives";
    EXPECT_FALSE(read.session.project_path) << "the forgotten session is this window's own change";

    // After a reset nothing of the stored state is the window's starting point: the reset replaces it whole.
    EXPECT_FALSE(load_app_state(StateFile(path), 2).as_stored);
    // A first start, with nothing stored yet, starts from the defaults.
    const LoadedState first = load_app_state(StateFile(path.parent_path() / "none.ron"), 0);
    ASSERT_TRUE(first.as_stored);
    EXPECT_EQ(*first.as_stored, first.state);
}

TEST_F(StoredState, AFileThatNoLongerReadsIsKeptAsideBeforeASaveReplacesIt) {
    ASSERT_TRUE(create_folders(path.parent_path()));
    StateFile file(path);
    file.set("theme", "Dark");
    ASSERT_TRUE(file.save());
    const std::string unreadable = "{\"theme\": \"Light\", cut short by another wri";
    store(unreadable);
    file.set("window", "(1)");
    ASSERT_TRUE(file.save());

    const std::optional<std::filesystem::path> aside = file.take_kept_aside();
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->parent_path(), path.parent_path());
    EXPECT_THAT(aside->filename().string(), testing::StartsWith("app_unreadable_"));
    EXPECT_EQ(read_file(*aside).value(), unreadable);
    EXPECT_EQ(file.take_kept_aside(), std::nullopt) << "told once";
    StateFile next(path);
    EXPECT_FALSE(next.is_damaged());
    EXPECT_EQ(*next.find("window"), "(1)");

    file.set("window", "(2)");
    ASSERT_TRUE(file.save());
    EXPECT_EQ(file.take_kept_aside(), std::nullopt) << "a file that reads is merged, not kept aside";
}

/// Two windows started from one file, as two Korvels of one user.
class TwoWindows : public StoredState {
protected:
    std::unique_ptr<StateStore> a;
    std::unique_ptr<StateStore> b;
    AppState in_a = used_state();
    AppState in_b = used_state();

    void SetUp() override {
        ASSERT_TRUE(create_folders(path.parent_path()));
        StateFile first(path);
        first.set("theme", "Dark");
        ASSERT_TRUE(save_app_state(first, used_state()));
        a = start_window(in_a);
        b = start_window(in_b);
    }

    std::unique_ptr<StateStore> start_window(AppState& state) {
        auto store = std::make_unique<StateStore>(StateFile(path));
        state = load_app_state(store->file, 0).state;
        store->adopt(state);
        return store;
    }
};

TEST_F(TwoWindows, AWindowTakesInWhatAnotherSavedAndKeepsItsOwnUnsavedChanges) {
    in_a.settings.cache_limit_gb = 3;
    in_a.settings.freq_axis_min_hz = 15;
    in_a.settings.audio_settings.default_sweep_duration_seconds = 9;
    in_a.session.last_seen_version = "9.9.9";
    a->file.set("theme", "Light");
    ASSERT_TRUE(a->save(in_a));

    in_b.settings.freq_axis_min_hz = 5; // Changed here and not saved yet.
    const AppState b_before = in_b;
    ASSERT_EQ(b->reload(in_b), true);
    EXPECT_EQ(in_b.settings.cache_limit_gb, 3) << "a setting that B did not change becomes A's";
    EXPECT_EQ(in_b.settings.freq_axis_min_hz, 5) << "B's unsaved change stays";
    EXPECT_EQ(in_b.settings.audio_settings, b_before.settings.audio_settings) << "devices were opened at the start";
    EXPECT_EQ(in_b.session, b_before.session) << "what B works on stays its own";
    EXPECT_EQ(*b->file.find("theme"), "Light");
    EXPECT_EQ(b->reload(in_b), false) << "the same file again changes nothing";

    // B's next save writes its own change over A's, and keeps what it took in, without A's session.
    ASSERT_TRUE(b->save(in_b));
    const AppState read = load_app_state(StateFile(path), 0).state;
    EXPECT_EQ(read.settings.freq_axis_min_hz, 5);
    EXPECT_EQ(read.settings.cache_limit_gb, 3);
    EXPECT_EQ(read.settings.audio_settings.default_sweep_duration_seconds, 9) << "A's change is not undone by B";
    EXPECT_EQ(read.session.last_seen_version, "9.9.9") << "B did not change its session, so A's stays";

    // And A, reading B's save, takes in B's change.
    ASSERT_EQ(a->reload(in_a), true);
    EXPECT_EQ(in_a.settings.freq_axis_min_hz, 5);
}

TEST_F(TwoWindows, AWindowsOwnSaveIsNotTakenInAgain) {
    in_a.settings.cache_limit_gb = 3;
    ASSERT_TRUE(a->save(in_a));
    EXPECT_EQ(a->reload(in_a), false);

    // The notice of that save may come after the user changed the setting again: the newer value stays.
    in_a.settings.cache_limit_gb = 4;
    EXPECT_EQ(a->reload(in_a), false);
    EXPECT_EQ(in_a.settings.cache_limit_gb, 4);

    // B saved meanwhile, and A then saved over B's file: the setting that only B changed still reaches A.
    in_b.settings.freq_axis_max_hz = 30000;
    ASSERT_TRUE(b->save(in_b));
    ASSERT_TRUE(a->save(in_a));
    ASSERT_EQ(a->reload(in_a), true);
    EXPECT_EQ(in_a.settings.freq_axis_max_hz, 30000);
    EXPECT_EQ(in_a.settings.cache_limit_gb, 4);
    EXPECT_EQ(a->save_when_due(in_a, Instant{}), std::nullopt) << "nothing is left to save";
}

TEST_F(TwoWindows, AStartFromTheDefaultsIsNoOtherWindowsSettingsAndItsBackupIsNeverThoseDefaults) {
    in_a.settings.cache_limit_gb = 7;
    ASSERT_TRUE(a->save(in_a));
    ASSERT_EQ(a->reload(in_a), false);

    // Failed starts in a row: this one starts from the defaults, which its first save writes whole.
    StateStore reset{StateFile(path)};
    LoadedState loaded = load_app_state(reset.file, 3);
    ASSERT_TRUE(loaded.from_defaults);
    EXPECT_EQ(loaded.backup, backup);
    EXPECT_EQ(load_app_state(StateFile(backup), 0).state.settings.cache_limit_gb, 7);
    mark_start_from_defaults(reset.file);
    ASSERT_TRUE(reset.save(loaded.state));
    EXPECT_EQ(load_app_state(StateFile(path), 0).state.settings.cache_limit_gb, 2);

    // The window that runs keeps its settings, takes nothing in, and writes them back.
    EXPECT_EQ(a->reload(in_a), false);
    EXPECT_EQ(in_a.settings.cache_limit_gb, 7);
    ASSERT_TRUE(a->save(in_a));
    EXPECT_EQ(load_app_state(StateFile(path), 0).state.settings.cache_limit_gb, 7);
    // The reset window, once saved, follows the user's settings again as any other window does.
    ASSERT_EQ(reset.reload(loaded.state), true);
    EXPECT_EQ(loaded.state.settings.cache_limit_gb, 7);

    // A further reset, while the file holds the defaults of the last, keeps the backup of the user's settings.
    reset.file.set("theme", "Light");
    mark_start_from_defaults(reset.file);
    ASSERT_TRUE(reset.save(AppState{}));
    ASSERT_TRUE(write_file_atomically(backup, read_file(backup).value() + "\n"));
    const std::string kept = read_file(backup).value();
    EXPECT_EQ(load_app_state(StateFile(path), 3).backup, backup);
    EXPECT_EQ(read_file(backup).value(), kept);
}

TEST_F(TwoWindows, ADamagedFileIsRefusedAndLosesNothing) {
    in_b.settings.cache_limit_gb = 7; // Not saved yet.
    const AppState b_before = in_b;
    for (const std::string_view damaged :
         {std::string_view("{\"app\": (cache_limit_gb: 3, cut short"),
          std::string_view("{\"app\": (cache_limit_gb: \"three\")}"), std::string_view("{\"theme\": \"Light\"}")}) {
        store(damaged);
        EXPECT_FALSE(b->reload(in_b)) << damaged;
        EXPECT_EQ(in_b, b_before) << damaged;
        EXPECT_EQ(*b->file.find("theme"), "Dark") << damaged;
    }
    // Once the file reads again, it is taken in as usual.
    in_a.settings.freq_axis_max_hz = 30000;
    ASSERT_TRUE(save_app_state(a->file, in_a));
    ASSERT_EQ(b->reload(in_b), true);
    EXPECT_EQ(in_b.settings.freq_axis_max_hz, 30000);
    EXPECT_EQ(in_b.settings.cache_limit_gb, 7);
}

} // namespace
} // namespace korvel::app
