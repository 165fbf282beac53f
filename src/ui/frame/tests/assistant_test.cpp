#include "app/measurements/ir_window.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/sandbox.h"
#include "ui/hosting/window_hosting.h"
#include "ui/settings/assistant_tab.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <fstream>

namespace korvel::ui {
namespace {

/// Has the assistant save over a file, which waits for the user's answer; gives where the reply comes.
std::shared_ptr<Channel<agent::Reply>> ask_to_save_over_a_file(TestWindow& korvel) {
    const std::filesystem::path taken = korvel.app.folder / "taken.kvl";
    std::ofstream(taken) << "precious";
    auto replies = std::make_shared<Channel<agent::Reply>>();
    korvel.window.assistant().inbox()->send(
        {{.client = "Claude", .tool = "save_project", .params = Json::Object{{"path", taken.native()}}},
         agent::ReplySender(replies)});
    korvel.advance(0.1);
    korvel.frame();
    return replies;
}

TEST(AssistantQuestion, BlocksTheMainWindowUntilItIsAnswered) {
    TestWindow korvel;
    korvel.app.edit([](project::Project& project) { project.speakers[0].gain = -3; });
    const auto replies = ask_to_save_over_a_file(korvel);

    korvel.click_at(korvel.find("File").rect.center());
    EXPECT_FALSE(korvel.has("New Project"));
    korvel.key(gui::Key::Z, {.ctrl = true});
    korvel.key(gui::Key::Escape);
    korvel.key(gui::Key::Enter);
    EXPECT_EQ(korvel.app.project.speakers[0].gain, -3);
    EXPECT_FALSE(replies->try_receive());

    korvel.click("Allow");
    EXPECT_TRUE(replies->try_receive().value().has_value());
    EXPECT_FALSE(korvel.has("Allow"));

    EXPECT_TRUE(korvel.shows("Claude is connected"));
    korvel.advance(601);
    EXPECT_FALSE(korvel.shows("Claude is connected"));
}

TEST(AssistantQuestion, IsDrawnInTheLanguageOfTheMomentWhileItWaits) {
    TestWindow korvel;
    const ScopeExit english([] { set_language(Language::English); });
    const auto replies = ask_to_save_over_a_file(korvel);
    for (const Language language : {Language::French, Language::English, Language::French}) {
        set_language(language);
        korvel.frame();
        const bool french = language == Language::French;
        EXPECT_EQ(korvel.shows("veut enregistrer le projet par-dessus un fichier existant"), french);
        EXPECT_EQ(korvel.shows("wants to save the project over an existing file"), !french);
        EXPECT_TRUE(korvel.shows("\u201CClaude\u201D")) << "the client's own words stay quoted";
        EXPECT_TRUE(korvel.has(french ? "Autoriser" : "Allow"));
    }
    korvel.click("Autoriser");
    EXPECT_TRUE(replies->try_receive().value().has_value());
}

TEST(AssistantQuestion, ComesToTheFrontOverADriversWindow) {
    TestWindow korvel;
    app::open_driver_ir_window(korvel.app.ir_window_context(), 0);
    korvel.frame();
    const gui::Id driver_window = Window{windows::driver_ir}.id();
    ASSERT_EQ(korvel.window_in_use(), driver_window);

    const auto replies = ask_to_save_over_a_file(korvel);
    korvel.advance(1); // The frame that the question asked for.
    EXPECT_EQ(korvel.window_in_use(), gui::main_window);
    EXPECT_TRUE(korvel.has("Allow"));

    // Only once: the user may go back to the other window while the question waits.
    korvel.use_window(driver_window);
    korvel.frame();
    EXPECT_EQ(korvel.window_in_use(), driver_window);
}

/// The user holds a driver's gain half dragged in the side panel while an assistant's change of the other driver is
/// computed: the frame's commit waits for the release, and the assistant's reply with it, so that the drag is never
/// taken half done into the assistant's undo step.
TEST(AssistantChange, ComputedDuringADragTakesNoStepUntilTheUserLetsGo) {
    TestWindow korvel;
    korvel.app.settings.auto_save_enabled = false;
    korvel.open(engine::fixtures::two_way());
    const project::Project before = korvel.app.project;
    const gui::Widget gain = korvel.control("Gain (dB)", 1);
    korvel.move_to(gain.rect.center());
    korvel.press();
    korvel.move_to(gain.rect.center() + gui::Vec2{40, 0});
    korvel.frame();
    const double dragged_db = korvel.app.project.speakers[1].gain;
    ASSERT_NE(dragged_db, before.speakers[1].gain);

    auto replies = std::make_shared<Channel<agent::Reply>>();
    korvel.window.assistant().inbox()->send(
        {{.client = "Claude", .tool = "set_driver", .params = Json::Object{{"driver", 1}, {"gain_db", -4}}},
         agent::ReplySender(replies)});
    std::optional<agent::Reply> reply;
    for (int held = 0; held < 40; ++held) {
        korvel.advance(0.1);
        reply = replies->try_receive();
        ASSERT_EQ(korvel.app.history.undo_steps(), 0u) << "the drag is half done";
    }
    EXPECT_FALSE(reply) << "the change is not committed yet";

    korvel.release();
    ASSERT_TRUE(korvel.run_until([&] { return (reply = replies->try_receive()).has_value(); }, 30));
    ASSERT_TRUE(*reply) << reply->error();
    korvel.run_until_at_rest();
    EXPECT_EQ(korvel.app.project.speakers[0].gain, -4);
    EXPECT_EQ(korvel.app.project.speakers[1].gain, dragged_db);
    EXPECT_EQ(korvel.app.history.undo_steps(), 1u) << "the change and the drag are one step";
}

TEST(AssistantTab, RegistersTestsAndCopies) {
    const TemporaryFolder folder;
    const std::filesystem::path program = folder / "claude";
    // One script is the login shell, Claude Code and the server.
    std::ofstream(program) << R"(#!/bin/sh
        case "$1 $2" in
        "-l -c") echo "$0" ;;
        "mcp get") exit 1 ;;
        "--mcp ") read a; read b; read c; echo '{"id":1,"result":{"serverInfo":{"name":"korvel"}}}'; echo '{"id":2,"result":{"tools":[1,2]}}'
        esac)";
    permissions(program, std::filesystem::perms::owner_all);
    // Set before the application's threads start, which read the environment.
    testing_support::EnvironmentScope environment;
    environment.set("SHELL", program);
    environment.set("APPIMAGE", program);
    app::TestApp app;

    const AssistantTabContext context{.assistant = app.assistant,
                                      .allow_changes = app.settings.assistant_allow_changes,
                                      .documentation = app.documentation,
                                      .open_on_desktop = app.open_on_desktop,
                                      .toasts = app.toasts,
                                      .frames = app.frames,
                                      .clock = app.clock,
                                      .wake_up = app.wake_up};
    gui::Driver tab([&](gui::Ui& ui) { assistant_settings_tab(ui, context); }, {.size = {480, 640}});
    const auto comes_to_show = [&](std::string_view label) { return tab.run_until([&] { return tab.has(label); }); };
    ASSERT_TRUE(comes_to_show("Add to Claude Code"));
    tab.click("Add to Claude Code");
    EXPECT_TRUE(comes_to_show("Added"));
    tab.click("Test");
    EXPECT_TRUE(comes_to_show("Korvel answers: 2 tools"));
    EXPECT_TRUE(tab.has("The link with the assistant could not start."));

    tab.click("Copy");
    EXPECT_EQ(tab.clipboard(), program);
    tab.toggle("Allow changes");
    EXPECT_FALSE(app.settings.assistant_allow_changes);

    set_language(Language::French);
    tab.frame();
    EXPECT_THAT(tab.clipped_labels(), testing::IsEmpty());
    set_language(Language::English);
}

} // namespace
} // namespace korvel::ui
