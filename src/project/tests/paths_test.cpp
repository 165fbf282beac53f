#include "base/files.h"
#include "project/file/cache_files.h"
#include "project/file/project_paths.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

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

} // namespace
} // namespace korvel::project
