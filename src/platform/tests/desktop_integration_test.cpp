#include "base/files.h"
#include "base/process.h"
#include "platform/desktop_integration.h"
#include "platform/tests/support/installed_programs.h"
#include "platform/udev_rules.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <cstdlib>

namespace korvel::platform {
namespace {

using namespace testing;

bool installed(std::string_view program) {
    const Result<ProcessOutput> found = run_process({{"sh", "-c", sformat("command -v {}", program)}});
    return found && found->status == 0;
}

/// This test program started as if from an AppImage: APPDIR is the folder that holds it.
class AppImageTest : public Test {
protected:
    AppImageTest() {
        EXPECT_TRUE(write_file_atomically(appimage, "image", {.mode = 0755}));
        setenv("APPIMAGE", appimage.c_str(), 1);
        setenv("APPDIR", current_executable().value().parent_path().c_str(), 1);
    }
    ~AppImageTest() override {
        unsetenv("APPIMAGE");
        unsetenv("APPDIR");
    }

    const testing_support::Sandbox sandbox;
    const TemporaryFolder folder;
    const std::filesystem::path appimage = folder / "My \"Korvel\" $1.AppImage";
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
};

TEST_F(AppImageTest, IsFoundOnlyWhenTheProgramRunsFromItsFolder) {
    EXPECT_EQ(is_running_from_appimage(), appimage);
    setenv("APPDIR", folder.path().c_str(), 1);
    EXPECT_FALSE(is_running_from_appimage()) << "this program does not lie in the AppImage's folder";
    setenv("APPDIR", current_executable().value().parent_path().c_str(), 1);
    setenv("APPIMAGE", (folder / "gone.AppImage").c_str(), 1);
    EXPECT_FALSE(is_running_from_appimage());
    unsetenv("APPDIR");
    setenv("APPIMAGE", appimage.c_str(), 1);
    EXPECT_FALSE(is_running_from_appimage());
}

TEST_F(AppImageTest, JoinsTheApplicationsMenuWithTheProjectFileType) {
    EXPECT_FALSE(write_desktop_entry(appimage));
    ASSERT_TRUE(install_desktop_integration(appimage));
    EXPECT_TRUE(write_desktop_entry(appimage));
    EXPECT_FALSE(write_desktop_entry(folder / "moved.AppImage"));
    EXPECT_TRUE(std::filesystem::exists(data / "icons/hicolor/scalable/apps/org.korvel.Korvel.svg"));

    const std::filesystem::path entry = data / "applications/Korvel.desktop";
    if (installed("desktop-file-validate")) {
        const ProcessOutput validated = run_process({{"desktop-file-validate", entry.string()}}).value();
        EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
        EXPECT_EQ(validated.out, "");
    }
    if (installed("xdg-mime") && installed("update-mime-database")) {
        const std::filesystem::path project = folder / "x.kvl";
        ASSERT_TRUE(write_file_atomically(project, "\x28\xb5\x2f\xfd"));
        // As a desktop that reads the shared MIME database sees it; the content alone would be zstd.
        const ProcessOutput type =
            run_process({{"xdg-mime", "query", "filetype", project.string()}, {"XDG_CURRENT_DESKTOP=GNOME"}}).value();
        EXPECT_EQ(type.out, "application/x-korvel-project\n") << type.err;
    }
}

TEST_F(AppImageTest, IsRefusedOutsideAnAppImageOrWithoutAHome) {
    const std::string home = std::getenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(install_desktop_integration(appimage).error(), "HOME is not set");
    setenv("HOME", home.c_str(), 1);
    unsetenv("APPDIR");
    EXPECT_EQ(install_desktop_integration(appimage).error(), "not running from an AppImage");
}

TEST(DesktopEntry, QuotesThePathAsTheFormatReadsIt) {
    const std::string entry = desktop_entry_text("/opt/my apps/K\\\"o$`%.AppImage");
    EXPECT_THAT(entry, HasSubstr("\nTryExec=/opt/my apps/K\\\\\"o$`%.AppImage\n"));
    EXPECT_THAT(entry, HasSubstr("\nExec=\"/opt/my apps/K\\\\\\\\\\\\\"o\\\\$\\\\`%%.AppImage\" %f\n"));
    EXPECT_THAT(entry, HasSubstr("\nMimeType=application/x-korvel-project;\n"));
}

/// pkexec, replaced by a script that records its arguments. The programs that it runs as root are the system's own,
/// whatever PATH offers in their place.
class UdevRuleTest : public InstalledPrograms {
protected:
    UdevRuleTest() {
        install("install", "exit 0");
        install("udevadm", "exit 0");
    }

    std::vector<std::string> recorded() const {
        const std::string text = read_file(folder / "calls").value_or("");
        std::vector<std::string> calls;
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            calls.emplace_back(rest.substr(0, end));
            rest.remove_prefix(std::min(rest.size(), end + 1));
        }
        return calls;
    }
};

TEST_F(UdevRuleTest, InstallsTheRulesThroughPkexecWithAFixedArgumentList) {
    // The script keeps the rules file that it was given to copy, as root's `install` would.
    install("pkexec", sformat(R"(echo "$*" >> "{0}/calls"; [ "$2" = -D ] && /bin/cp "$5" "{0}/copied"; exit 0)",
                              folder.path().string()));
    ASSERT_TRUE(install_udev_rule());
    const std::string system = "/(usr/)?s?bin";
    EXPECT_THAT(recorded(), ElementsAre(MatchesRegex(system + "/install -D -m 0644 /.*/70-korvel.rules "
                                                              "/etc/udev/rules.d/70-korvel.rules"),
                                        MatchesRegex(system + "/udevadm control --reload-rules"),
                                        MatchesRegex(system + "/udevadm trigger --action=add")));
    EXPECT_EQ(read_file(folder / "copied").value(), udev_rules_text());
}

TEST_F(UdevRuleTest, SaysWhatWentWrongAndStopsThere) {
    install("pkexec", sformat(R"(echo "$*" >> "{}/calls"; exit 126)", folder.path().string()));
    EXPECT_EQ(install_udev_rule().error().en, "The administrator password was not entered: nothing was changed.");
    EXPECT_THAT(recorded(), SizeIs(1));
    std::filesystem::remove(folder / "pkexec");
    EXPECT_THAT(install_udev_rule().error().en, StartsWith("pkexec is not installed"));
}

TEST(UdevRules, TagTheControllersAndTheAmplifiersForTheSeat) {
    const std::string rules = udev_rules_text();
    EXPECT_THAT(rules, HasSubstr(R"(SUBSYSTEM=="usb", ATTR{idVendor}=="1ffb", TAG+="uaccess")"));
    EXPECT_THAT(rules, HasSubstr(R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="345e", TAG+="uaccess")"));
    EXPECT_THAT(rules, HasSubstr(R"(SUBSYSTEM=="tty", KERNEL=="ttyUSB[0-9]*|ttyACM[0-9]*", TAG+="uaccess")"));
    const Result<ProcessOutput> verify = run_process({{"udevadm", "verify", "--help"}});
    if (!verify || verify->status != 0)
        GTEST_SKIP() << "this system's udevadm has no verify";
    const TemporaryFolder folder;
    ASSERT_TRUE(write_file_atomically(folder / "70-korvel.rules", rules));
    const ProcessOutput verified = run_process({{"udevadm", "verify", (folder / "70-korvel.rules").string()}}).value();
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

} // namespace
} // namespace korvel::platform
