#include "base/channel.h"
#include "base/files.h"
#include "base/format.h"
#include "platform/launcher.h"
#include "platform/tests/support/installed_programs.h"
#include "tests/support/sandbox.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <thread>

namespace korvel::platform {
namespace {

using namespace testing;
using namespace std::chrono_literals;

/// A desktop that has only the launchers which the test installs.
class LauncherTest : public InstalledPrograms {
protected:
    const std::shared_ptr<Channel<bool>> woken = std::make_shared<Channel<bool>>();
    DesktopLauncher launcher{[woken = woken] { woken->send(true); }};
};

TEST_F(LauncherTest, TellsOfTheTargetsThatALauncherStartedForAndThenCouldNotOpen) {
    // As xdg-open does when the desktop has no program for the target; the other one ends first.
    install("xdg-open", R"(case "$1" in *unknown*) /bin/sleep 0.2; exit 3;; esac)");
    EXPECT_TRUE(launcher.open("https://known.invalid/"));
    EXPECT_TRUE(launcher.open("mailto:unknown@example.invalid"));
    std::optional<bool> wake_up;
    for (const testing_support::WaitLimit limit(30s); !wake_up && !limit.passed();)
        wake_up = woken->receive_for(1s);
    EXPECT_TRUE(wake_up);
    EXPECT_THAT(launcher.take_unopened(), ElementsAre("mailto:unknown@example.invalid"));
    EXPECT_THAT(launcher.take_unopened(), IsEmpty());
}

TEST_F(LauncherTest, FallsBackOnTheNextLauncherAndSaysWhenThereIsNone) {
    EXPECT_THAT(launcher.open("https://a.invalid/").error(), HasSubstr("install xdg-utils"));
    EXPECT_FALSE(launcher.open("--help"));
    install("kde-open", R"(echo "$@" > "$0.arguments")");
    EXPECT_TRUE(launcher.open("https://a.invalid/"));
    for (const testing_support::WaitLimit limit(30s);
         read_file(folder / "kde-open.arguments").value_or("").empty() && !limit.passed();)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(read_file(folder / "kde-open.arguments").value_or(""), "https://a.invalid/\n");
}

} // namespace
} // namespace korvel::platform
