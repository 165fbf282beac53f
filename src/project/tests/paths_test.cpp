#include "base/files.h"
#include "base/format.h"
#include "project/file/cache_files.h"
#include "project/file/project_paths.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <limits>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPaths, TheExtensionIsAddedAndNeverReplacesAFileUnasked) {
    EXPECT_EQ(with_project_extension("studio"), "studio.kvl");
    EXPECT_EQ(with_project_extension("studio.KVL"), "studio.KVL");
    EXPECT_EQ(with_project_extension("studio.txt"), "studio.txt.kvl");

    const TemporaryFolder folder;
    EXPECT_FALSE(project_save_target(folder / "studio").ask_again);
    ASSERT_TRUE(write_file_atomically(folder / "studio.kvl", ""));
    EXPECT_TRUE(project_save_target(folder / "studio").ask_again);
    EXPECT_FALSE(project_save_target(folder / "studio.kvl").ask_again);
    EXPECT_EQ(recovered_session_path(), fs::path(getenv("XDG_STATE_HOME")) / "korvel/recovered_session.kvl");
}

TEST(ProjectPaths, TheRecentListKeepsTwentySpellings) {
    std::vector<fs::path> recent;
    for (int i = 0; i < 21; ++i)
        add_recent_project(recent, "/a/" + std::to_string(i));
    add_recent_project(recent, recent[5]);
    EXPECT_EQ(recent.size(), 20U);
    EXPECT_EQ(recent.front(), "/a/15");
    EXPECT_EQ(recent.back(), "/a/1");

    add_recent_project(recent, "/a//15");
    EXPECT_EQ(recent[1].native(), "/a/15");
}

TEST(CacheFiles, TheLimitIsTheSettingWithinItsRangeAndTheDefaultForNoNumber) {
    const std::pair<double, std::uint64_t> cases[] = {{3.0, 3'000'000'000},
                                                      {0.1, 500'000'000},
                                                      {25.0, 10'000'000'000},
                                                      {std::numeric_limits<double>::quiet_NaN(), 2'000'000'000},
                                                      {std::numeric_limits<double>::infinity(), 2'000'000'000},
                                                      {-std::numeric_limits<double>::infinity(), 2'000'000'000}};
    for (const auto& [setting_gb, bytes] : cases)
        EXPECT_EQ(cache_limit_bytes(setting_gb), bytes) << setting_gb;
}

TEST(CacheFiles, TheOldestRegularFilesGoFirst) {
    const TemporaryFolder root;
    EXPECT_TRUE(list_cache_files(root.path()).empty());

    auto modified = fs::file_time_type::clock::now();
    for (const char* name : {"bem/new", "measurements/middle", "bem/old", "bem/inner/kept", "kept"}) {
        fs::create_directories((root / name).parent_path());
        ASSERT_TRUE(write_file_atomically(root / name, "0123456789", {.durable = false}));
        fs::last_write_time(root / name, modified -= std::chrono::hours(1));
    }
    fs::create_symlink(root / "kept", root / "bem/link");
    EXPECT_EQ(list_cache_files(root.path()).size(), 3U);
    EXPECT_EQ(cache_size_bytes(root.path()), 30U);

    trim_cache_dir(root.path(), 20);
    EXPECT_FALSE(fs::exists(root / "bem/old"));
    EXPECT_EQ(list_cache_files(root.path()).size(), 2U);
    EXPECT_EQ(cache_size_bytes(root.path()), 20U);

    trim_cache_dir(root.path(), 0);
    EXPECT_TRUE(list_cache_files(root.path()).empty());
    EXPECT_EQ(cache_size_bytes(root.path()), 0U);
    EXPECT_TRUE(fs::exists(root / "bem/link") && fs::exists(root / "bem/inner/kept"));
}

/// A cache write that a kill cut short leaves its temporary file, which the next trim removes; one that is under way,
/// and any file only like it in name, stay.
TEST(CacheFiles, TheTrimRemovesWhatKilledWritesLeftAndNothingElse) {
    const TemporaryFolder root;
    for (const char* folder : {"bem", "measurements"}) {
        const fs::path cache = root / folder;
        fs::create_directories(cache);
        // What a killed writer leaves: its name, and no lock, since the lock went with the process.
        const std::string left = sformat("{}Ab12Cd", cache_temporary_prefix);
        ASSERT_TRUE(write_file_atomically(cache / left, "cut short", {.durable = false}));
        const std::vector<std::string> alike = {sformat("{}Ab12C", cache_temporary_prefix),
                                                sformat("{}Ab12Cd.bem", cache_temporary_prefix),
                                                sformat("{}Ab-2Cd", cache_temporary_prefix), "0123456789abcdef.bem"};
        for (const std::string& name : alike)
            ASSERT_TRUE(write_file_atomically(cache / name, "kept", {.durable = false}));
        Result<AtomicFile> writing =
            AtomicFile::create(cache / "fedcba9876543210.bem", {.prefix = cache_temporary_prefix, .durable = false});
        ASSERT_TRUE(writing && writing->write("under way"));

        trim_cache_dir(root.path(), cache_limit_bytes(10.0));
        EXPECT_FALSE(fs::exists(cache / left)) << folder;
        for (const std::string& name : alike)
            EXPECT_TRUE(fs::exists(cache / name)) << folder << '/' << name;
        EXPECT_TRUE(writing->commit()) << folder;
        EXPECT_TRUE(fs::exists(cache / "fedcba9876543210.bem")) << folder;
    }
}

} // namespace
} // namespace korvel::project
