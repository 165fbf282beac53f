#include "base/channel.h"
#include "base/files.h"
#include "base/folders.h"
#include "platform/single_instance.h"
#include "platform/startup_guard.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StartupGuard, CountsStartsUntilOneHasRunForTenSeconds) {
    const testing_support::Sandbox sandbox; // A state folder where no start was counted yet.
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 0U);
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 1U);

    StartupGuard guard = StartupGuard::begin();
    const Instant start = real_clock().now();
    EXPECT_EQ(guard.frame_step(start, false), start + 10s);
    EXPECT_EQ(guard.frame_step(start + 9s, false), start + 10s);
    EXPECT_EQ(read_file(*state_dir() / "startup_attempts").value(), sformat("3 {}", getpid()));
    EXPECT_EQ(guard.frame_step(start + 10s, false), std::nullopt) << "still busy, but it has run long enough";
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 0U);

    ASSERT_TRUE(write_file_atomically(*state_dir() / "startup_attempts", "garbage"));
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 0U);
}

TEST(StartupGuard, AStartHasSucceededOnceAFrameShowedItsWorkDone) {
    const testing_support::Sandbox sandbox;
    const fs::path record = *state_dir() / "startup_attempts";
    StartupGuard guard = StartupGuard::begin();
    const Instant start = real_clock().now();
    EXPECT_EQ(guard.frame_step(start, false), start + 10s);
    // The frame that begins with the work done has yet to be shown: the next one is asked for at once.
    EXPECT_EQ(guard.frame_step(start + 1s, true), start + 1s);
    EXPECT_EQ(guard.frame_step(start + 2s, false), start + 10s) << "new work, not shown done yet";
    EXPECT_EQ(guard.frame_step(start + 3s, true), start + 3s);
    EXPECT_TRUE(fs::exists(record));
    EXPECT_EQ(guard.frame_step(start + 3s, true), std::nullopt);
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 0U);
}

TEST(StartupGuard, AStartOfAnotherWindowThatIsStillGoingOnIsNoFailedStart) {
    const testing_support::Sandbox sandbox;
    const fs::path record = *state_dir() / "startup_attempts";
    ASSERT_TRUE(create_folders(record.parent_path()));
    // Another copy of this program, still at its start.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        pause();
        _exit(0);
    }
    const auto recorded = [&](unsigned attempts, pid_t process) {
        ASSERT_TRUE(write_file_atomically(record, sformat("{} {}", attempts, process)));
    };
    recorded(3, other);
    {
        StartupGuard guard = StartupGuard::begin();
        EXPECT_EQ(guard.failed_starts(), 2U) << "the start still going on is not counted";
        EXPECT_EQ(read_file(record).value(), sformat("3 {}", getpid()));
        recorded(3, other); // It began after this one, and has not run yet: its record stays.
        guard.stop();
        EXPECT_TRUE(fs::exists(record));
    }
    recorded(3, 1); // A process that is not this program, as a start's number may be given again once it ended.
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 3U);

    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    recorded(3, other);
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 3U) << "a start whose process has ended failed";
    ASSERT_TRUE(write_file_atomically(record, "2"));
    EXPECT_EQ(StartupGuard::begin().failed_starts(), 2U) << "a record that names no process";
}

TEST(SingleInstance, LaterStartsRaiseTheFirstAndHandItOnlyProjects) {
    const std::string address = sformat("{}korvel-test-{}", '\0', getpid());
    Channel<bool> woken;
    auto first = SingleInstance::claim(std::nullopt, address);
    ASSERT_TRUE(first);
    first->set_wake_up([&] { woken.send(true); });

    for (const char* file : {"older.kvl", "line\nbreak.kvl", "notes.txt"}) {
        EXPECT_FALSE(SingleInstance::claim(file, address));
        woken.receive();
        EXPECT_TRUE(first->take_window_raise_request());
    }
    EXPECT_EQ(first->poll_file_open_events(), fs::current_path() / "line\nbreak.kvl");
    EXPECT_EQ(first->poll_file_open_events(), std::nullopt);
    EXPECT_FALSE(first->take_window_raise_request());

    first.reset();
    EXPECT_TRUE(SingleInstance::claim(std::nullopt, address));
}

TEST(UnixSocket, AFileIsPrivateAndNeverReplacesAnother) {
    const TemporaryFolder folder;
    const std::string path = folder / "socket";
    const Result<Descriptor> listener = listen_on_socket(path);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(listen_on_socket(path));
    EXPECT_FALSE(listen_on_socket(""));
    EXPECT_FALSE(connect_socket(std::string(200, 'x')));

    const Descriptor unanswered = connect_socket(path).value();
    EXPECT_FALSE(read_until(unanswered, '\n', 5ms));
}

/// A peer that sends a byte now and then cannot hold the reader past its time: the whole line must come by then.
TEST(UnixSocket, ALineThatTricklesInTimesOutAsAWhole) {
    const TemporaryFolder folder;
    const std::string path = folder / "socket";
    const Descriptor listener = listen_on_socket(path).value();
    const Descriptor writer = connect_socket(path).value();
    const Descriptor reader(accept(listener.get(), nullptr, nullptr));
    std::jthread trickle([&](std::stop_token stop) {
        for (int byte = 0; byte < 200 && !stop.stop_requested(); ++byte) {
            std::ignore = writer.write_all("x");
            std::this_thread::sleep_for(10ms);
        }
        std::ignore = writer.write_all("\n");
    });
    const Result<std::string> line = read_until(reader, '\n', 200ms);
    trickle.request_stop();
    EXPECT_EQ(line.error(), "timed out after 0.2 s");
}

/// A line that is all there when the time runs out is read, not timed out.
TEST(UnixSocket, ALineThatCameByTheEndOfTheWaitIsRead) {
    const TemporaryFolder folder;
    const std::string path = folder / "socket";
    const Descriptor listener = listen_on_socket(path).value();
    const Descriptor writer = connect_socket(path).value();
    const Descriptor reader(accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(writer.write_all("the reply\nand more"));
    EXPECT_EQ(read_until(reader, '\n', 0ms).value(), "the reply");
    EXPECT_FALSE(read_until(reader, '\n', 0ms));
}

} // namespace
} // namespace korvel::platform
