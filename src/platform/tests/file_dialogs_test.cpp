#include "base/files.h"
#include "base/process.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "platform/file_dialogs.h"
#include "platform/tests/support/installed_programs.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <systemd/sd-bus.h>

#include <csignal>
#include <thread>

namespace korvel::platform {
namespace {

using namespace testing;

/// Dialogs on a desktop that has only the programs which the test installs.
class FileDialogsTest : public InstalledPrograms {
protected:
    DesktopFileDialogs dialogs;
};

TEST_F(FileDialogsTest, FallBackOnAToolAndSayWhenThereIsNone) {
    std::vector<std::string> failures;
    dialogs.on_failure = [&](std::string text) { failures.push_back(text); };
    EXPECT_EQ(dialogs.pick_file({}), std::nullopt);

    install("kdialog", "echo /music/a.wav; echo '/music/b c.wav'");
    EXPECT_THAT(dialogs.pick_files({}), ElementsAre("/music/a.wav", "/music/b c.wav"));

    install("zenity", R"(echo "$@" > "$0.arguments"; exit 1)");
    EXPECT_EQ(dialogs.save_file({.filters = {{"Raw", {"f32"}}}, .file_name = "low.f32"}), std::nullopt);
    EXPECT_THAT(read_file(folder / "zenity.arguments").value(),
                HasSubstr("--filename=/music/low.f32 --file-filter=Raw | *.[fF]32 --save --confirm-overwrite"));
    EXPECT_THAT(failures, ElementsAre(HasSubstr("install")));
}

int choose_two_files(sd_bus_message* call, void*, sd_bus_error*) {
    EXPECT_TRUE(sd_bus_message_is_method_call(call, "org.freedesktop.portal.FileChooser", "OpenFile"));
    EXPECT_STREQ(sd_bus_message_get_signature(call, true), "ssa{sv}");
    sd_bus_reply_method_return(call, "o", "/request");
    sd_bus_emit_signal(sd_bus_message_get_bus(call), "/request", "org.freedesktop.portal.Request", "Response", "ua{sv}",
                       0, 2, "writable", "b", 1, "uris", "as", 2, "file:///a%20b.wav", "file:///caf%C3%A9");
    return 1;
}

TEST_F(FileDialogsTest, PreferTheDesktopPortal) {
    const std::string address = sformat("unix:path={}", folder / "bus");
    const auto daemon =
        run_process({{"/usr/bin/dbus-daemon", "--session", "--fork", "--print-pid", "--address", address}});
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    sd_bus* bus = nullptr;
    const ScopeExit end_session([&, pid = parse_integer<int>(trim(daemon.value().out)).value()] {
        sd_bus_close_unref(bus);
        kill(pid, SIGTERM);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    });
    ASSERT_GE(sd_bus_open_user(&bus), 0);
    ASSERT_GE(sd_bus_add_object(bus, nullptr, "/org/freedesktop/portal/desktop", choose_two_files, nullptr), 0);
    ASSERT_GE(sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0), 0);

    dialogs.while_open = [&] { sd_bus_process(bus, nullptr); };
    EXPECT_THAT(dialogs.pick_files({.filters = {{"Sound", {"wav", "txt"}}}}), ElementsAre("/a b.wav", "/café"));
}

} // namespace
} // namespace korvel::platform
