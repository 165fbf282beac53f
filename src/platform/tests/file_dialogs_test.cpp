#include "base/files.h"
#include "base/function_ref.h"
#include "base/process.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "platform/file_dialogs.h"
#include "platform/tests/support/installed_programs.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

namespace korvel::platform {
namespace {

using namespace testing;

using Paths = FileDialogs::Paths;
using OnePath = FileDialogs::OnePath;

/// Dialogs on a desktop that has only the programs which the test installs.
class FileDialogsTest : public InstalledPrograms {
protected:
    /// Shows a dialog and delivers its answer as the frames do, calling `meanwhile` between them.
    template <class Answer>
    Answer answer_of(
        auto show, FunctionRef<void()> meanwhile = [] {}) {
        std::optional<Answer> answer;
        show([&](Answer given) { answer = std::move(given); });
        while (!answer) {
            meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            dialogs.deliver();
        }
        EXPECT_FALSE(dialogs.showing());
        return *answer;
    }

    std::atomic<int> wake_ups = 0;
    DesktopFileDialogs dialogs{[this] { ++wake_ups; }};
};

TEST_F(FileDialogsTest, FallBackOnAToolAndSayWhenThereIsNone) {
    std::vector<std::string> failures;
    dialogs.on_failure = [&](const Phrase& text) { failures.push_back(text.en); };
    EXPECT_EQ(answer_of<OnePath>([&](auto chosen) { dialogs.pick_file({}, chosen); }), std::nullopt);

    install("kdialog", R"(echo "$@" > "$0.arguments"; echo /music/a.wav; echo '/music/b c.wav')");
    dialogs.parent_window = "x11:1a00004";
    EXPECT_THAT(answer_of<Paths>([&](auto chosen) { dialogs.pick_files({}, chosen); }),
                ElementsAre("/music/a.wav", "/music/b c.wav"));
    EXPECT_THAT(read_file(folder / "kdialog.arguments").value(), HasSubstr("--attach 0x1a00004"));

    install("zenity", R"(echo "$@" > "$0.arguments"; exit 1)");
    dialogs.parent_window.clear();
    EXPECT_EQ(answer_of<OnePath>([&](auto chosen) {
                  dialogs.save_file({.filters = {{"Raw", {"f32"}}}, .file_name = "low.f32"}, chosen);
              }),
              std::nullopt);
    // A save does not start among the files last opened.
    EXPECT_THAT(read_file(folder / "zenity.arguments").value(),
                AllOf(HasSubstr("/low.f32 --file-filter=Raw | *.[fF]32 --save --confirm-overwrite"),
                      Not(HasSubstr("/music/")), Not(HasSubstr("--attach"))));
    EXPECT_THAT(failures, ElementsAre(HasSubstr("install")));

    install("zenity", R"(echo "$@" > "$0.arguments"; echo /exports/low.f32)");
    const auto save = [&] {
        return answer_of<OnePath>(
            [&](auto chosen) { dialogs.save_file({.folder = "/project", .file_name = "low.f32"}, chosen); });
    };
    EXPECT_EQ(save(), "/exports/low.f32");
    EXPECT_THAT(read_file(folder / "zenity.arguments").value(), HasSubstr("--filename=/project/low.f32"));
    save();
    EXPECT_THAT(read_file(folder / "zenity.arguments").value(), HasSubstr("--filename=/exports/low.f32"))
        << "the next save starts where the last one went";
    answer_of<OnePath>([&](auto chosen) { dialogs.pick_file({}, chosen); });
    EXPECT_THAT(read_file(folder / "zenity.arguments").value(), HasSubstr("/music/"))
        << "an opening still starts where the last files were opened";
}

TEST_F(FileDialogsTest, TheCallerGoesOnWhileTheDialogIsOpenAndASecondOneWaitsForNone) {
    const std::filesystem::path answer = folder / "answer";
    ASSERT_EQ(mkfifo(answer.c_str(), 0600), 0);
    install("zenity", sformat("read line < '{}'; echo \"$line\"", answer.native()));

    std::vector<OnePath> chosen;
    dialogs.pick_file({}, [&](OnePath path) { chosen.push_back(path); });
    dialogs.pick_folder({}, [&](OnePath path) { chosen.push_back(path); });
    for (int frame = 0; frame < 10; ++frame)
        dialogs.deliver();
    EXPECT_TRUE(dialogs.showing());
    EXPECT_THAT(chosen, IsEmpty());

    std::ofstream(answer) << "/music/a.wav\n";
    while (dialogs.showing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dialogs.deliver();
    }
    EXPECT_THAT(chosen, ElementsAre(std::filesystem::path("/music/a.wav")));
    EXPECT_GE(wake_ups, 1);
}

int choose_two_files(sd_bus_message* call, void*, sd_bus_error*) {
    EXPECT_TRUE(sd_bus_message_is_method_call(call, "org.freedesktop.portal.FileChooser", "OpenFile"));
    EXPECT_STREQ(sd_bus_message_get_signature(call, true), "ssa{sv}");
    const char* parent = nullptr;
    sd_bus_message_read(call, "s", &parent);
    EXPECT_STREQ(parent, "x11:1a00004");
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

    dialogs.parent_window = "x11:1a00004";
    EXPECT_THAT(answer_of<Paths>(
                    [&](auto chosen) {
                        dialogs.pick_files({.filters = {{"Sound", {"wav", "txt"}}}}, chosen);
                    },
                    [&] { sd_bus_process(bus, nullptr); }),
                ElementsAre("/a b.wav", "/café"));
}

} // namespace
} // namespace korvel::platform
