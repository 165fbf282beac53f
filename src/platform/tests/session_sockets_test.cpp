#include "base/files.h"
#include "base/format.h"
#include "platform/session_sockets.h"
#include "platform/single_instance.h"
#include "platform/unix_socket.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat found {};
    EXPECT_EQ(lstat(path.c_str(), &found), 0) << path;
    return found.st_mode & 07777;
}

/// Runtime and temporary folders of the test's own, whatever tests before it left in the environment.
class SessionSockets : public testing::Test {
protected:
    SessionSockets() {
        environment.set("TMPDIR", temporary.path());
        environment.unset("DISPLAY");
    }

    const testing_support::Sandbox sandbox;
    const TemporaryFolder temporary;
    testing_support::EnvironmentScope environment;
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
};

TEST(SessionSocketKeys, EachDisplayHasAKeyOfItsOwn) {
    const struct {
        std::string_view wayland, x, key;
    } cases[] = {
        {"wayland-0", ":0", "wayland-0"},
        {"/run/user/1000/wayland-1", "", "wayland-1"},
        {"sway", "", "wayland-sway"},
        {"", ":0", "x11-0"},
        {"", ":0.1", "x11-0"},
        {"", ":12", "x11-12"},
        {"", "localhost:10.0", "x11-localhost-10"},
        {"", "host/unix:3", "x11-host_unix-3"},
        {"", "", "nodisplay"},
        {"", "garbage", "nodisplay"},
    };
    for (const auto& [wayland, x, key] : cases)
        EXPECT_EQ(display_key(wayland, x), key) << wayland << " " << x;
}

TEST_F(SessionSockets, LieInAFolderOfTheUsersAloneAndAreTheirsAlone) {
    environment.set("DISPLAY", ":7.0");
    const fs::path socket = display_socket("instance").value();
    EXPECT_EQ(socket, runtime / "korvel/instance-x11-7.sock");
    EXPECT_EQ(mode_of(runtime / "korvel"), 0700u);

    // A folder that others could enter is closed to them; one that is not a folder is refused.
    chmod((runtime / "korvel").c_str(), 0755);
    const Result<Descriptor> listening = listen_on_socket(display_socket("instance").value().native());
    ASSERT_TRUE(listening) << listening.error();
    EXPECT_EQ(mode_of(runtime / "korvel"), 0700u);
    EXPECT_EQ(mode_of(socket), 0600u);

    // Without a runtime folder, one of the user's own in the temporary folder.
    environment.unset("XDG_RUNTIME_DIR");
    const fs::path fallback = temporary / sformat("korvel-{}", geteuid());
    EXPECT_EQ(socket_folder().value(), fallback);
    EXPECT_EQ(mode_of(fallback), 0700u);
    fs::remove(fallback);
    ASSERT_TRUE(write_file_atomically(fallback, "not a folder"));
    EXPECT_FALSE(socket_folder());
}

TEST_F(SessionSockets, ASocketLeftBehindIsReplacedAndOneInUseIsNot) {
    // Whatever its name, the socket's lock file is another.
    for (const std::string name : {"stale.sock", "unnamed", "named.lock"}) {
        const std::string address = (socket_folder().value() / name).native();
        std::optional<Result<Descriptor>> first(listen_on_socket(address));
        ASSERT_TRUE(*first) << name << ": " << first->error();
        EXPECT_FALSE(listen_on_socket(address)) << name; // Somebody listens there.
        first.reset(); // Closed without removing its file, as when a program is killed.
        ASSERT_TRUE(fs::exists(address)) << name;
        EXPECT_TRUE(listen_on_socket(address)) << name;
    }
}

TEST_F(SessionSockets, OfStartsAtOnceOverASocketLeftBehindOnlyOneListensThere) {
    constexpr int n_starts = 8;
    constexpr int n_rounds = 100;
    const std::string address = display_socket("instance").value().native();
    for (int round = 0; round < n_rounds; ++round) {
        std::ignore = listen_on_socket(address); // Closed at once without removing its file, as when killed.
        ASSERT_TRUE(fs::exists(address));
        std::vector<Result<Descriptor>> claims;
        for (int start = 0; start < n_starts; ++start)
            claims.emplace_back(fail("not tried"));
        std::latch ready(n_starts);
        {
            std::vector<std::jthread> starts;
            for (Result<Descriptor>& claim : claims)
                starts.emplace_back([&] {
                    ready.arrive_and_wait();
                    claim = listen_on_socket(address);
                });
        }
        const auto winner = std::ranges::find_if(claims, [](const auto& claim) { return claim.has_value(); });
        ASSERT_NE(winner, claims.end()) << "round " << round;
        EXPECT_EQ(std::ranges::count_if(claims, [](const auto& claim) { return claim.has_value(); }), 1)
            << "round " << round;
        // The one that listens is the one that a later start reaches.
        const Descriptor later = connect_socket(address).value();
        EXPECT_TRUE(wait_until_readable(**winner, std::chrono::seconds(0))) << "round " << round;
    }
}

TEST_F(SessionSockets, AListenerThatStopsRemovesItsSocketFile) {
    const std::string address = display_socket("served").value().native();
    {
        Result<Descriptor> listening = listen_on_socket(address);
        ASSERT_TRUE(listening);
        const Result<Acceptor> acceptor = Acceptor::start("served", std::move(*listening), [](Descriptor) {});
        ASSERT_TRUE(acceptor);
        EXPECT_TRUE(fs::exists(address));
    }
    EXPECT_FALSE(fs::exists(address)) << "a clean quit leaves no socket behind";
}

} // namespace
} // namespace korvel::platform
