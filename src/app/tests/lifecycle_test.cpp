#include "app/background_status.h"
#include "app/choice_labels.h"
#include "app/commit.h"
#include "app/frame_clock.h"
#include "app/history/undo.h"
#include "app/legal/legal_pages.h"
#include "app/lifecycle.h"
#include "app/project_files/opening.h"
#include "app/state/restore.h"
#include "app/tests/support/test_app.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/language.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "base/tests/support/test_clocks.h"
#include "dsp/design/correction_stages.h"
#include "tests/support/threads.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace korvel::app {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

TEST(Lifecycle, AChangedSettingIsStoredWithinThirtySecondsAndThenAllIsQuiet) {
    TestApp app;
    app.advance(1min);
    EXPECT_FALSE(app.frames.next);
    app.frame([&] { app.settings.cache_limit_gb = 5; });
    app.advance(30s);
    EXPECT_EQ(load_app_state(StateFile(app.folder / "app.ron"), 0).state.settings.cache_limit_gb, 5);
    EXPECT_FALSE(app.frames.next);
}

TEST(Lifecycle, StartsInTheStoredLanguageAndMovesALegacyCalibrationIntoTheLibrary) {
    const ScopeExit english([] { set_language(Language::English); });
    TestApp earlier;
    earlier.settings.language = project::LanguagePreference::French;
    earlier.settings.default_mic_calibration = "umik.txt";
    earlier.settings.audio_settings.calibration_file_path = "/home/me/umik.txt";
    earlier.settings.audio_settings.calibration_data = {-2.0, {{20.0, 1.0}, {1000.0, 0.0}}};
    on_exit(earlier);

    const TestApp app(earlier.folder / "app.ron", 1);
    EXPECT_THAT(app.toast_texts(), ElementsAre(HasSubstr("dernier projet et fenêtres non rouverts")));
    EXPECT_FALSE(app.settings.audio_settings.calibration_data);
    ASSERT_TRUE(app.project.speakers[0].mic_calibration_full);
    EXPECT_THAT(app.settings.mic_calibrations, ElementsAre(*app.project.speakers[0].mic_calibration_full));
    EXPECT_EQ(french_choice_label("Text - decimal"), "Texte - décimal");
    EXPECT_EQ(french_choice_label("text - decimal"), "text - decimal");
}

TEST(Lifecycle, AWindowFollowsTheSettingsThatAnotherWindowSaves) {
    const ScopeExit english([] { set_language(Language::English); });
    TestApp first;
    std::atomic<int> woken = 0;
    TestApp second(first.folder / "app.ron", 0, [&] { ++woken; });
    first.frame([&] {
        first.settings.language = project::LanguagePreference::French;
        first.settings.cache_limit_gb = 5;
    });
    first.advance(30s);

    repeat_until([&] {
        second.frame();
        return second.settings.cache_limit_gb == 5;
    });
    EXPECT_GT(woken, 0) << "the change asks for a frame";
    EXPECT_EQ(second.settings.language, project::LanguagePreference::French);
    EXPECT_EQ(current_language(), Language::French) << "what a change of the language sets off follows";
}

TEST(Lifecycle, AResetLeavesTheDefaultsAnEmptyCacheAndNoRecoveryFile) {
    const std::filesystem::path kept = *cache_dir() / "measurements" / "kept";
    ASSERT_TRUE(create_folders(kept.parent_path()));
    ASSERT_TRUE(write_file_atomically(kept, "rebuilt"));
    TestApp earlier;
    earlier.settings.cache_limit_gb = 5;
    earlier.edit([](project::Project& project) { project.speakers[0].gain = -1; });
    EXPECT_TRUE(reset_application_settings(earlier));
    EXPECT_TRUE(earlier.guard.exit_confirmed);
    EXPECT_FALSE(std::filesystem::exists(kept));
    on_exit(earlier);

    const TestApp app(earlier.folder / "app.ron");
    EXPECT_EQ(app.settings, TestApp().settings);
    EXPECT_THAT(app.toast_texts(), IsEmpty());
}

TEST(Lifecycle, AHiddenFirDelayDoesNotAct) {
    TestApp app;
    app.settings.show_fir_manual_delay_compensation = true;
    app.edit([](project::Project& project) { project.speakers[0].fir_comp_delay_ms = 2; });
    EXPECT_EQ(app.project.speakers[0].fir_comp_delay_ms, 2);
    app.settings.show_fir_manual_delay_compensation = false;
    app.run_until_at_rest();
    EXPECT_EQ(app.project.speakers[0].fir_comp_delay_ms, 0);
}

TEST(Notices, AFailedPhaseCorrectionIsToldOnceEachTimeItHappens) {
    TestApp app;
    project::Driver& driver = app.project.speakers[0];
    driver.has_corr_filter = driver.cor.phase_enabled = true;
    driver.corr_display = std::make_shared<const dsp::CorrectionStages>(
        dsp::CorrectionStages{.phase = {.status = dsp::PhaseCorrectionSuppressed{}}});
    app.frame([&] { app.editing.pointer_busy = true; });
    EXPECT_THAT(app.toast_texts(), IsEmpty());
    app.frame();
    app.frame();
    EXPECT_THAT(app.toast_texts(), ElementsAre("Driver 1: phase correction failed, not applied."));
    app.frame([&] { driver.cor.phase_enabled = false; });
    app.frame([&] { driver.cor.phase_enabled = true; });
    EXPECT_THAT(app.toast_texts(), SizeIs(2));
}

TEST(Notices, AManualThatNoBrowserCanShowIsToldWithItsAddress) {
    TestApp app;
    app.browser_missing = true;
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [language, words] :
         {std::pair{Language::English, "You can open this address yourself:\nhttp://127.0.0.1:"},
          {Language::French, "Vous pouvez ouvrir vous-même cette adresse\u00a0:\nhttp://127.0.0.1:"}}) {
        set_language(language);
        app.toasts.dismiss_all();
        app.documentation.open("export#fir");
        for (const testing_support::WaitLimit limit(30s); app.toast_texts().empty() && !limit.passed();) {
            std::this_thread::sleep_for(5ms);
            app.frame();
        }
        EXPECT_THAT(app.toast_texts(),
                    ElementsAre(AllOf(HasSubstr(words), testing::EndsWith("/doc/korvel/export/#fir"))));
    }
}

TEST(Notices, AnAddressThatNoProgramOpenedIsGivenToTheUserAndAnEmailOneWithoutItsScheme) {
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [language, address, text] :
         {std::tuple{Language::English, "https://a.invalid/",
                     "No web browser could be opened. You can open this address yourself:\nhttps://a.invalid/"},
          {Language::English, "mailto:b@c.invalid",
           "No email client could be opened. You can write to this address yourself:\nb@c.invalid"},
          {Language::French, "mailto:b@c.invalid",
           "Aucun client de messagerie n'a pu être ouvert. Vous pouvez écrire vous-même à cette adresse\u00a0:\n"
           "b@c.invalid"}}) {
        set_language(language);
        view::Toasts toasts;
        tell_unopened_address(toasts, address);
        EXPECT_THAT(toasts.list(), ElementsAre(testing::Property(&view::Toast::shown_text, text)));
    }
}

TEST(Notices, EstimateWhatIsLeftOfARebuildAndFadeOut) {
    const Instant start;
    const auto left = [&](std::uint64_t done, std::uint64_t total, Duration elapsed) {
        return rebuild_progress({start, done, total}, start + elapsed).seconds_left;
    };
    EXPECT_EQ(left(0, 0, 10s), std::nullopt);
    EXPECT_EQ(left(2, 100, 10s), std::nullopt);
    EXPECT_EQ(left(3, 100, 499ms), std::nullopt);
    EXPECT_EQ(left(50, 100, 10s), 10);
    EXPECT_EQ(left(1000, 1000, 10s), 1);

    const StatusMessage message{Phrase::same("Saving..."), start};
    EXPECT_NEAR(message.opacity(start + 1080ms), 1.0, 1e-9);
    EXPECT_NEAR(message.opacity(start + 1440ms), 0.5, 1e-9);
    EXPECT_EQ(message.opacity(start + 2s), 0.0);
}

TEST(FrameClock, LogsTheSectionsOfSlowFramesOnly) {
    const LogCapture log;
    for (const Duration rest : {Duration(47500us), Duration(47700us)}) {
        ManualClock time;
        FrameClock clock(time);
        for (const auto& [label, duration] : {std::pair("a", 200000us), {"b", 900us}, {"c", 1400us}}) {
            time.advance(duration);
            clock.mark(label);
        }
        time.advance(rest);
        clock.log_frame_timings();
        EXPECT_EQ(log.text().empty(), rest == 47500us);
    }
    EXPECT_THAT(log.text(), HasSubstr("[frame] 250 ms on the interface's thread: a 200 ms, c 1 ms, the rest 48 ms\n"));
}

TEST(LegalPages, AreWrittenWhereOnlyTheUserCanReach) {
    std::filesystem::path page;
    view::Toasts toasts;
    open_legal_page(
        LegalPage::ThirdPartyLicenses, [&](std::string_view target) { return page = target, Status(); }, toasts);
    ASSERT_EQ(page.filename(), "korvel_third_party_licenses.html");
    EXPECT_EQ(status(page.parent_path()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_THAT(*read_file(page), HasSubstr("<h2>FFTW "));
    EXPECT_TRUE(toasts.list().empty());

    open_legal_page(
        LegalPage::License, [](std::string_view) { return fail("no launcher was found"); }, toasts);
    ASSERT_EQ(toasts.list().size(), 1u);
    EXPECT_THAT(toasts.list()[0].shown_text(),
                AllOf(HasSubstr("You can open this address yourself"),
                      testing::EndsWith((page.parent_path() / "license.html").native())));
    std::filesystem::remove_all(page.parent_path());
}

} // namespace
} // namespace korvel::app
