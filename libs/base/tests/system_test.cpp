#include "base/files.h"
#include "base/folder_lock.h"
#include "base/folder_watch.h"
#include "base/folders.h"
#include "base/log_setup.h"
#include "base/process.h"
#include "base/tests/support/wait_limit.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

auto count_files(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), {});
}

TEST(AtomicFile, LeavesTheOldContentsUntilCommittedAndNoLitter) {
    const TemporaryFolder folder;
    const fs::path path = folder / "a.kvl";
    ASSERT_TRUE(write_file_atomically(path, "old"));
    EXPECT_TRUE(AtomicFile::create(path).value().write("dropped"));
    EXPECT_EQ(read_file(path).value(), "old");

    ASSERT_TRUE(write_file_atomically(path, "new"));
    EXPECT_EQ(read_file(path).value(), "new");

    fs::create_directory(folder / "taken");
    EXPECT_FALSE(write_file_atomically(folder / "taken", "x"));
    EXPECT_EQ(count_files(folder.path()), 2);
}

TEST(AtomicFile, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsPermissionsWithinTheMode) {
    const TemporaryFolder folder;
    const fs::path path = folder / "shared.txt";
    const auto mode_after_writing = [&](unsigned mode) {
        EXPECT_TRUE(write_file_atomically(path, "text", {.mode = mode}));
        return fs::status(path).permissions();
    };
    const mode_t earlier_mask = umask(027);
    EXPECT_EQ(mode_after_writing(0666), fs::perms(0640));
    fs::permissions(path, fs::perms(0664));
    EXPECT_EQ(mode_after_writing(0666), fs::perms(0664));
    fs::permissions(path, fs::perms(0755));
    EXPECT_EQ(mode_after_writing(0666), fs::perms(0644));
    EXPECT_EQ(mode_after_writing(0600), fs::perms(0600));
    umask(earlier_mask);
}

TEST(AtomicFile, TheTemporaryFileIsItsOwnersAloneUntilCommitted) {
    const TemporaryFolder folder;
    const fs::path path = folder / "private.kvl";
    const mode_t earlier_mask = umask(022);
    const auto modes_before_and_after = [&] {
        AtomicFile file = AtomicFile::create(path).value();
        EXPECT_TRUE(file.write("text"));
        fs::perms before{};
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            if (entry.path() != path)
                before = entry.status().permissions();
        }
        EXPECT_TRUE(file.commit());
        return std::pair(before, fs::status(path).permissions());
    };
    EXPECT_EQ(modes_before_and_after(), std::pair(fs::perms(0600), fs::perms(0644)));
    fs::permissions(path, fs::perms(0600));
    EXPECT_EQ(modes_before_and_after(), std::pair(fs::perms(0600), fs::perms(0600)));
    fs::permissions(path, fs::perms(0660));
    EXPECT_EQ(modes_before_and_after(), std::pair(fs::perms(0600), fs::perms(0660)));
    umask(earlier_mask);
}

/// Counts the notices of one watch.
struct Notices {
    std::atomic<int> count = 0;

    /// Waits until there are at least `wanted`; false if they never come.
    bool reach(int wanted) const {
        const testing_support::WaitLimit limit(10s);
        while (count < wanted && !limit.passed())
            std::this_thread::sleep_for(1ms);
        return count >= wanted;
    }
};

TEST(FolderWatch, TellsOfItsFileReplacedOrWrittenAndNotOfItsNeighbours) {
    const TemporaryFolder folder;
    Notices mine;
    Notices neighbour;
    const auto watch = FolderWatch::start(folder.path(), "app.ron", [&] { ++mine.count; }).value();
    const auto beside = FolderWatch::start(folder.path(), "other.ron", [&] { ++neighbour.count; }).value();

    // The neighbour's notice comes once the system has told both watches of its write.
    ASSERT_TRUE(write_file_atomically(folder / "other.ron", "x"));
    ASSERT_TRUE(neighbour.reach(1));
    ASSERT_TRUE(write_file_atomically(folder / "app.ron.bak", "x"));
    ASSERT_TRUE(write_file_atomically(folder / "other.ron", "y"));
    ASSERT_TRUE(neighbour.reach(2));
    EXPECT_EQ(mine.count, 0);

    ASSERT_TRUE(write_file_atomically(folder / "app.ron", "1")); // Replaced in one step.
    ASSERT_TRUE(mine.reach(1));
    {
        std::ofstream in_place(folder / "app.ron", std::ios::app);
        in_place << "2";
    }
    EXPECT_TRUE(mine.reach(2));
}

TEST(FolderWatch, RefusesAFolderThatIsNotThere) {
    const TemporaryFolder folder;
    const auto watch = FolderWatch::start(folder / "none", "app.ron", [] {});
    ASSERT_FALSE(watch);
    EXPECT_THAT(watch.error(), HasSubstr("No such file or directory"));
}

template <int error>
int failing_lock(int, int) {
    errno = error;
    return -1;
}

TEST(FolderLock, AFileSystemThatCannotLockStillLetsFilesBeWrittenButAHeldLockIsRefused) {
    const TemporaryFolder folder;
    for (const FolderLock::LockCall lock : {&failing_lock<EBADF>, &failing_lock<ENOLCK>, &failing_lock<EOPNOTSUPP>})
        EXPECT_TRUE(FolderLock::take(folder.path(), lock).has_value());
    EXPECT_FALSE(FolderLock::take(folder.path(), &failing_lock<EWOULDBLOCK>).has_value());
    EXPECT_FALSE(FolderLock::take(folder / "missing").has_value());
    EXPECT_TRUE(FolderLock::take(folder.path()).has_value());
}

TEST(Files, ASafeNameIsOnePathComponent) {
    EXPECT_EQ(safe_file_name("../a\\b\n"), ".._a_b_");
    EXPECT_EQ(safe_file_name(".."), "__");
}

TEST(Folders, ARelativeVariableIsIgnored) {
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string state = std::getenv("XDG_STATE_HOME");
    EXPECT_EQ(state_dir(), fs::path(data) / "Korvel");
    EXPECT_EQ(recovery_dir(), fs::path(state) / "korvel");
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(recovery_dir(), *home_dir() / ".local/state/korvel");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
}

TEST(Folders, TheLogAndTheRecoveryFileOfEarlierVersionsMoveToTheStateFolderOnce) {
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path state = std::getenv("XDG_STATE_HOME");
    fs::create_directories(config / "Korvel/logs");
    fs::create_directories(data / "korvel");
    ASSERT_TRUE(write_file_atomically(config / "Korvel/logs/korvel.log", "earlier log"));
    ASSERT_TRUE(write_file_atomically(config / "Korvel/settings-kept", "stays"));
    ASSERT_TRUE(write_file_atomically(data / "korvel/recovered_session.kvl", "earlier work"));

    EXPECT_THAT(move_earlier_state(), testing::IsEmpty());
    EXPECT_EQ(read_file(state / "korvel/logs/korvel.log").value(), "earlier log");
    EXPECT_EQ(read_file(state / "korvel/recovered_session.kvl").value(), "earlier work");
    EXPECT_FALSE(fs::exists(config / "Korvel/logs"));
    EXPECT_FALSE(fs::exists(data / "korvel"));
    EXPECT_TRUE(fs::exists(config / "Korvel/settings-kept"));

    // What the state folder already holds is newer, and stays.
    fs::create_directories(data / "korvel");
    ASSERT_TRUE(write_file_atomically(data / "korvel/recovered_session.kvl", "older still"));
    EXPECT_THAT(move_earlier_state(), testing::IsEmpty());
    EXPECT_EQ(read_file(state / "korvel/recovered_session.kvl").value(), "earlier work");
    fs::remove_all(state / "korvel");
    fs::remove_all(data / "korvel");
}

TEST(Process, PassesArgumentsInputAndEnvironmentUntouched) {
    const Command command{{"sh", "-c", R"(cat; printf %s "$0$X" >&2; exit 3)", "$(date); "}, {"X=1"}};
    const ProcessOutput output = run_process(command, {}, "input").value();
    EXPECT_EQ(output.status, 3);
    EXPECT_EQ(output.out, "input");
    EXPECT_EQ(output.err, "$(date); 1");
    EXPECT_FALSE(run_process({{"no-such-program"}}));
    EXPECT_EQ(run_process({{"sleep", "60"}}, 10ms).error(), "timed out");
}

TEST(Process, ARunningProgramReplacedOnDiskNamesItsSuccessor) {
    const fs::path program = fs::path(testing::TempDir()) / "replaced-sleep";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    const pid_t child = start_process({{program.string(), "60"}}, {-1, -1, -1}).value();
    const fs::path link = fs::path("/proc") / std::to_string(child) / "exe";
    EXPECT_EQ(program_behind(link).value(), program);

    fs::remove(program);
    EXPECT_EQ(program_behind(link).value().string(), program.string() + " (deleted)");
    fs::copy_file("/bin/sleep", program);
    EXPECT_EQ(program_behind(link).value(), program);

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fs::remove(program);
    EXPECT_FALSE(program_behind("/proc/self/no-such-link"));
}

TEST(Log, FiltersByTargetChangesAtRunTimeAndRotates) {
    const TemporaryFolder folder;
    setenv("KORVEL_LOG", "warn,korvel::agent=debug", 1);
    init_logging(folder.path());
    log::info("too quiet");
    log::debug(log::Target{"korvel::agent::link"}, "chosen");
    set_log_filter(true);
    log::debug("verbose");
    set_log_filter(false);
    EXPECT_THAT(read_file(folder / "korvel.log").value(),
                AllOf(Not(HasSubstr("too quiet")), HasSubstr("chosen"), HasSubstr("verbose")));

    rotate_log_file();
    EXPECT_EQ(count_files(folder.path()), 1);
    fs::resize_file(folder / "korvel.log", 4 * 1024 * 1024 + 1);
    rotate_log_file();
    EXPECT_EQ(count_files(folder.path()), 2);
    EXPECT_LT(fs::file_size(folder / "korvel.log"), 1000U);
}

TEST(Log, TheNewestFileIsOneOfOurs) {
    const TemporaryFolder folder;
    auto written = fs::file_time_type::clock::now();
    for (const char* name : {"korvel.log", "korvel_1.log", "Korvel.log", "korvel.LOG", "korvel.log.old", "other.log"}) {
        ASSERT_TRUE(write_file_atomically(folder / name, ""));
        fs::last_write_time(folder / name, written += 1s);
    }
    EXPECT_EQ(newest_log_file(folder.path()), folder / "korvel_1.log");
}

} // namespace
} // namespace korvel
