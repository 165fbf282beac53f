#include "base/files.h"
#include "base/log_setup.h"
#include "base/unicode.h"
#include "platform/http.h"
#include "platform/tests/support/update_service.h"
#include "platform/updates/download_check.h"
#include "platform/updates/manifest.h"
#include "platform/updates/updater.h"
#include "tests/support/sandbox.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>
#include <sodium.h>

#include <span>
#include <thread>

namespace korvel::platform {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(SemanticVersion, OrdersByPrecedence) {
    const char* ascending[] = {
        "0.9.9",        "1.7.0",         "1.7.1",      "1.8.0-alpha", "1.8.0-alpha.1", "1.8.0-alpha.beta",
        "1.8.0-beta.2", "1.8.0-beta.11", "1.8.0-rc.1", "1.8.0",       "1.10.0",        "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parse_semantic_version(ascending[i]);
        const auto higher = parse_semantic_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    }
    EXPECT_EQ(parse_semantic_version("v1.8.0+build.7"), parse_semantic_version("1.8.0"));
    EXPECT_EQ(parse_semantic_version("2.0.0-rc.1")->text(), "2.0.0-rc.1");
    for (const char* refused : {"", "1.8", "1.8.0.1", "01.8.0", "1.8.x", "1.8.0-", "1.8.0-01", "1..0", " 1.8.0"})
        EXPECT_FALSE(parse_semantic_version(refused)) << refused;
}

constexpr std::string_view good_manifest = R"({
    "version": "1.8.0", "pub_date": "2026-03-01T10:00:00Z", "notes": "# New",
    "platforms": {"linux-x86_64": {"url": "https://u.invalid/k", "size": 12,
                  "sha256": "A665A45920422F9D417E4867EFDC4FB8A04A1F3FFF1FA07E998E86F7F7A27AE3", "signature": "c2ln"}}})";

TEST(UpdateManifest, ReadsTheVersionNotesAndDownloadOfThisSystem) {
    const UpdateInfo info = read_update_manifest(good_manifest).value();
    EXPECT_EQ(info.version.text(), "1.8.0");
    EXPECT_EQ(info.pub_date, "2026-03-01T10:00:00Z");
    EXPECT_EQ(info.notes, "# New");
    ASSERT_TRUE(info.download);
    EXPECT_EQ(info.download->size, 12U);
    EXPECT_EQ(info.download->sha256, "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3");
    EXPECT_FALSE(read_update_manifest(R"({"version": "1.8.0", "platforms": {"other": {}}})")->download);
    EXPECT_EQ(update_manifest_url("http://127.0.0.1:9/base//"), "http://127.0.0.1:9/base/updates/korvel/latest.json");
}

TEST(UpdateManifest, RefusesWhatCannotBeVerifiedOrIsTooLarge) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[]", "not a JSON object"},
        {R"({"notes": "x"})", "no text \"version\""},
        {R"({"version": "next"})", "not a semantic version"},
        {R"({"version": "1.8.0", "platforms": {"linux-x86_64": {"url": "u", "size": 1, "sha256": "ab",
            "signature": "s"}}})",
         "64 hexadecimal digits"},
        {R"({"version": "1.8.0", "platforms": {"linux-x86_64": {"url": "u", "size": 2147483649,
            "sha256": "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3", "signature": "s"}}})",
         "1 byte to 2 GiB"},
        {R"({"version": "1.8.0", "platforms": {"linux-x86_64": {"url": "u",
            "sha256": "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3", "signature": "s"}}})",
         "no size"},
        {R"({"version": "1.8.0", "platforms": {"linux-x86_64": {"url": "u", "size": 12.0,
            "sha256": "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3", "signature": "s"}}})",
         "no size"},
        // Which of two versions a reader takes is up to it: the manifest is refused instead.
        {R"({"version": "1.8.0", "version": "9.0.0"})", "not a JSON object"},
    };
    for (const auto& [manifest, error] : cases)
        EXPECT_THAT(read_update_manifest(manifest).error().en, HasSubstr(error)) << manifest;
    EXPECT_THAT(read_update_manifest("{}").error().fr, HasSubstr("n'a pas de texte «\u00a0version\u00a0»"));
}

TEST(DownloadCheck, AcceptsOnlyTheAnnouncedFileUnderTheKey) {
    const Signer signer;
    const std::string file = "the new program";
    const UpdateDownload announced{"u", file.size(), sha256_of(file), signer.sign("1.8.0", file)};
    const auto verify = [&](std::string_view bytes, const UpdateDownload& expected,
                            std::string_view version = "1.8.0") {
        DownloadCheck check = DownloadCheck::start(signer.key(), parse_semantic_version(version).value()).value();
        check.add(bytes.substr(0, 4));
        check.add(bytes.substr(4));
        return check.verify(expected);
    };
    EXPECT_TRUE(verify(file, announced));
    EXPECT_THAT(verify("the new programme", announced).error().en, HasSubstr("size"));
    EXPECT_THAT(verify("the old program", announced).error().en, HasSubstr("SHA-256"));
    UpdateDownload forged = announced;
    forged.sha256 = sha256_of("the old program");
    EXPECT_THAT(verify("the old program", forged).error().en, HasSubstr("does not verify"));
    forged = announced;
    forged.signature = Signer().sign("1.8.0", file);
    EXPECT_THAT(verify(file, forged).error().en, HasSubstr("does not verify"));
    EXPECT_THAT(verify(file, announced, "9.9.9").error().en, HasSubstr("does not verify"))
        << "the signature of 1.8.0 does not pass for another version";
    EXPECT_TRUE(verify(file, announced, "v1.8.0+build.7")) << "a build suffix is not part of the version";
    EXPECT_EQ(signed_release_header(parse_semantic_version("2.0.0-rc.1").value()), "Korvel 2.0.0-rc.1 linux-x86_64\n");
    EXPECT_THAT(DownloadCheck::start("c2hvcnQ=", {}).error().en, HasSubstr("Ed25519 public key"));
}

/// Whether the text holds a control character besides `allowed`.
bool has_control(std::string_view text, char32_t allowed = 0) {
    while (!text.empty())
        if (const char32_t character = take_code_point(text); character != allowed && is_control(character))
            return true;
    return false;
}

/// An AppImage that the updater replaces, and what it told.
class UpdaterTest : public Test {
protected:
    UpdaterTest() { EXPECT_TRUE(write_file_atomically(appimage, old_program, {.mode = 0755})); }

    UpdaterSettings settings(std::string key) const {
        return {.running_version = "1.7.1",
                .service_url = service.url(),
                .public_key = std::move(key),
                .appimage = appimage};
    }

    /// Waits for the next event of the handle.
    static UpdateEvent next_event(UpdateHandle& handle) {
        const testing_support::WaitLimit limit(60s);
        while (!limit.passed()) {
            if (std::vector<UpdateEvent> events = handle.drain_events(); !events.empty()) {
                EXPECT_EQ(events.size(), 1U);
                return events.front();
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "no event from the updater";
        return update_event::UpToDate{};
    }

    /// The files of the folder besides the AppImage: a download that failed leaves none.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path() != appimage)
                names.push_back(entry.path().filename());
        return names;
    }

    const TemporaryFolder folder;
    const std::filesystem::path appimage = folder / "Korvel.AppImage";
    const std::string old_program = "#!/bin/sh\necho 1.7.1\n";
    const Signer signer;
    UpdateService service;
};

TEST_F(UpdaterTest, ReplacesTheAppImageWithAVerifiedNewVersion) {
    const std::string new_program(3 << 20, 'k');
    service.offer("1.8.0", new_program, signer);
    UpdateHandle handle(settings(signer.key()));
    const UpdateEvent found = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<update_event::Found>(found));
    EXPECT_EQ(std::get<update_event::Found>(found).version.text(), "1.8.0");
    const UpdateStatus offered = handle.snapshot();
    ASSERT_TRUE(offered.info);
    EXPECT_EQ(offered.info->notes, "- Faster");
    EXPECT_EQ(offered.refusal, InstallRefusal::None);

    handle.start_download();
    EXPECT_TRUE(std::holds_alternative<update_event::Installed>(next_event(handle)));
    EXPECT_EQ(read_file(appimage).value(), new_program);
    EXPECT_EQ(std::filesystem::status(appimage).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    const UpdateStatus installed = handle.snapshot();
    ASSERT_TRUE(installed.installed);
    EXPECT_EQ(installed.installed->version, "1.8.0");
    EXPECT_EQ(installed.installed->program, appimage);
    EXPECT_FALSE(installed.job);
    EXPECT_THAT(others(), IsEmpty());
}

TEST_F(UpdaterTest, ADownloadThatDoesNotVerifyLeavesTheOldProgramByteForByte) {
    const std::string new_program(1 << 20, 'n');
    struct Case {
        std::string_view what;
        UpdateService::Serving serving;
        std::optional<std::string> announced;
        std::string_view reason;
        std::string_view french_reason;
    };
    const Case cases[] = {
        {"a bad signature", UpdateService::Serving::Whole, std::nullopt, "does not verify", "ne se vérifie pas"},
        {"a wrong size", UpdateService::Serving::Whole, new_program + "x", "size", "octets au lieu de"},
        {"a download cut in half", UpdateService::Serving::Half, std::nullopt, "download failed",
         "le téléchargement a échoué"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Signer other;
        service.offer("1.8.0", new_program, test.what == "a bad signature" ? other : signer, test.serving,
                      {.file = test.announced});
        UpdateHandle handle(settings(signer.key()));
        ASSERT_TRUE(std::holds_alternative<update_event::Found>(next_event(handle)));
        handle.start_download();
        const UpdateEvent failed = next_event(handle);
        ASSERT_TRUE(std::holds_alternative<update_event::InstallFailed>(failed));
        EXPECT_EQ(std::get<update_event::InstallFailed>(failed).version, "1.8.0");
        EXPECT_THAT(std::get<update_event::InstallFailed>(failed).reason.en, HasSubstr(test.reason));
        EXPECT_THAT(std::get<update_event::InstallFailed>(failed).reason.fr, HasSubstr(test.french_reason));
        EXPECT_EQ(read_file(appimage).value(), old_program);
        EXPECT_THAT(others(), IsEmpty());
        EXPECT_FALSE(handle.snapshot().installed);
        EXPECT_FALSE(handle.snapshot().job);
    }
}

TEST_F(UpdaterTest, AnOldSignedVersionOfferedAsNewerIsRefusedAndNothingIsReplaced) {
    // A genuine release of 1.6.0, signed by the real key, announced by the service as 9.9.9.
    const std::string old_release(1 << 20, 'o');
    service.offer("9.9.9", old_release, signer, UpdateService::Serving::Whole, {.signed_version = "1.6.0"});
    UpdateHandle handle(settings(signer.key()));
    ASSERT_TRUE(std::holds_alternative<update_event::Found>(next_event(handle)));
    handle.start_download();
    const UpdateEvent failed = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<update_event::InstallFailed>(failed));
    EXPECT_THAT(std::get<update_event::InstallFailed>(failed).reason.en, HasSubstr("does not verify"));
    EXPECT_EQ(read_file(appimage).value(), old_program);
    EXPECT_THAT(others(), IsEmpty());
}

TEST_F(UpdaterTest, ADownloadThatStallsFailsWithItsReasonAndLeavesTheProgram) {
    service.offer("1.8.0", std::string(4 << 20, 'h'), signer, UpdateService::Serving::Stall);
    UpdaterSettings stalling = settings(signer.key());
    stalling.download_stall_timeout = 2s;
    UpdateHandle handle(stalling);
    ASSERT_TRUE(std::holds_alternative<update_event::Found>(next_event(handle)));
    const auto started = std::chrono::steady_clock::now();
    handle.start_download();
    const UpdateEvent failed = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<update_event::InstallFailed>(failed));
    EXPECT_THAT(std::get<update_event::InstallFailed>(failed).reason.en,
                HasSubstr("the download failed: no data came for 2 s"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(read_file(appimage).value(), old_program);
    EXPECT_THAT(others(), IsEmpty());
}

TEST_F(UpdaterTest, RemovesTheDownloadsThatAKillCutShortWhenItStarts) {
    const std::filesystem::path cut_short = folder / ".korvel_update_Ab12Cd";
    const std::filesystem::path other = folder / ".korvel_update_notes.txt";
    for (const std::filesystem::path& file : {cut_short, other}) {
        ASSERT_TRUE(write_file_atomically(file, "half a program"));
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const UpdateHandle handle(settings(signer.key()));
    EXPECT_THAT(others(), ElementsAre(other.filename()));
}

TEST_F(UpdaterTest, ShowsButNeverInstallsWithoutAKeyOrAnAppImage) {
    service.offer("1.8.0", "new", signer);
    UpdaterSettings not_appimage = settings(signer.key());
    not_appimage.appimage.reset();
    for (auto [copy, refusal] :
         {std::pair{settings(""), InstallRefusal::NoKey}, std::pair{not_appimage, InstallRefusal::NotAppImage}}) {
        UpdateHandle handle(copy);
        ASSERT_TRUE(std::holds_alternative<update_event::Found>(next_event(handle)));
        EXPECT_EQ(handle.snapshot().refusal, refusal);
        handle.start_download();
        EXPECT_TRUE(std::holds_alternative<update_event::InstallFailed>(next_event(handle)));
        EXPECT_EQ(read_file(appimage).value(), old_program);
    }
}

TEST_F(UpdaterTest, SaysUpToDateWhenAskedAndAFailedCheckOnceUnlessAsked) {
    UpdateHandle handle(settings(signer.key()));
    std::this_thread::sleep_for(200ms);
    EXPECT_THAT(handle.drain_events(), IsEmpty()) << "the check at start found this version: nothing to say";
    handle.request_check();
    EXPECT_TRUE(std::holds_alternative<update_event::UpToDate>(next_event(handle)));

    UpdaterSettings unreachable = settings(signer.key());
    unreachable.service_url = "http://127.0.0.1:9";
    UpdateHandle offline(unreachable);
    EXPECT_TRUE(std::holds_alternative<update_event::CheckFailed>(next_event(offline)));
    offline.request_check();
    EXPECT_TRUE(std::holds_alternative<update_event::CheckFailed>(next_event(offline)));
}

TEST_F(UpdaterTest, AVersionWithControlCharactersWritesNoneToTheLog) {
    const LogCapture log;
    service.offer("1.8.0\\u001b[2J\x7f\\u009b", "#!/bin/sh\necho 1.8.0\n", signer, UpdateService::Serving::Whole,
                  {.signed_version = "1.8.0"});
    // The check at start tells its failure; a second one asked for here could land in the same drain.
    UpdateHandle handle(settings(signer.key()));
    const UpdateEvent event = next_event(handle);
    ASSERT_TRUE(std::holds_alternative<update_event::CheckFailed>(event));
    const std::string written = log.text();
    EXPECT_THAT(written, HasSubstr(R"(version "1.8.0\u{1b}[2J\u{7f}\u{9b}" is not)"));
    EXPECT_FALSE(has_control(written, '\n'));
    EXPECT_FALSE(has_control(std::get<update_event::CheckFailed>(event).reason.en));
}

TEST(UpdateService, ARedirectionToPlainHttpIsRefusedInWordsOfTheService) {
    httplib::Server server;
    server.Get("/Korvel.AppImage", [](const httplib::Request&, httplib::Response& answer) {
        answer.set_redirect("http://downloads.example.invalid/Korvel.AppImage");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::jthread listening([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);
    const PhraseResult<long> got =
        http_download({.follow_redirections = true}, sformat("http://127.0.0.1:{}/Korvel.AppImage", port),
                      [](std::string_view) { return true; });
    server.stop();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), Phrase("the service redirected to an address that is not HTTPS",
                                  "le service a renvoyé vers une adresse qui n'est pas en HTTPS"));
}

TEST(UpdateService, IsReachedOnlyOverHttpsOrTheLoopback) {
    UpdaterSettings settings{.running_version = "1.7.1", .service_url = "http://updates.example.invalid"};
    UpdateHandle handle(settings);
    const testing_support::WaitLimit limit(60s);
    std::vector<UpdateEvent> events;
    while (events.empty() && !limit.passed()) {
        events = handle.drain_events();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_THAT(events, SizeIs(1));
    EXPECT_THAT(std::get<update_event::CheckFailed>(events.front()).reason.en, HasSubstr("not an HTTPS address"));
    EXPECT_FALSE(start_update_check({.running_version = "1.7.1", .service_url = ""}));
}

} // namespace
} // namespace korvel::platform
