#include "app/history/undo.h"
#include "app/notices.h"
#include "app/view_switches.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "gui/gui.h"
#include "project/file/project_file.h"
#include "project/tests/support/sample_projects.h"
#include "ui/hosting/shortcuts.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using gui::Key;
using project::DisplayMode;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr gui::Modifiers ctrl{.ctrl = true};

class MainWindowTest : public testing::Test, public TestWindow {
protected:
    double& gain() { return app.project.speakers[0].gain; }

    void set_gain(double gain_db) {
        gain() = gain_db;
        app.project.need_update = true;
        run_until_at_rest();
    }

    void shortcut(Key pressed, gui::Modifiers modifiers = {}) {
        key(pressed, modifiers);
        run_until_at_rest();
    }
};

TEST_F(MainWindowTest, ANewProjectWaitsForTheAnswerAboutUnsavedChanges) {
    set_gain(-3);
    const auto ask = [&] { menu({"File", "New Project", "Hypex FusionAmp", "FA253", "OUT (Per output, 1500 taps)"}); };
    ask();
    click("Cancel");
    ask();
    use_window_titled("Unsaved Changes");
    key(Key::W, ctrl);
    EXPECT_THAT(window_titles(), testing::SizeIs(1));
    EXPECT_EQ(gain(), -3);

    ask();
    use_window_titled("Unsaved Changes");
    key(Key::Escape);
    EXPECT_THAT(window_titles(), testing::SizeIs(1)) << "Escape cancels, as in the other small dialogs";
    EXPECT_EQ(gain(), -3);

    ask();
    click("Don't Save");
    EXPECT_EQ(app.project.mode,
              project::ProjectMode(project::HypexFusionAmp{project::DeviceModel::FA253, project::FirPosition::Output}));
    EXPECT_EQ(app.project.n_taps, 1500u);
}

TEST_F(MainWindowTest, TheHelpOfAMenuEntryLeavesTheOtherEntriesAndAnOpenSubmenuUncovered) {
    const auto covers = [&](std::string_view help, std::string_view entry) {
        const gui::Widget text = find(help);
        return text.rect.intersects(find(entry).rect);
    };
    menu({"File", "New Project"});
    hover("Loudspeaker Design");
    const std::string_view design_help =
        "Create a new loudspeaker design project (drivers, directivity, individual filters).";
    ASSERT_TRUE(has(design_help));
    EXPECT_FALSE(covers(design_help, "Room Calibration"));
    EXPECT_FALSE(covers(design_help, "Hypex FusionAmp"));

    hover("Hypex FusionAmp");
    EXPECT_TRUE(has("FA253"));
    EXPECT_FALSE(shows("Create a new project optimized for Hypex FA series amplifiers"));

    hover("Loudspeaker Design");
    ASSERT_TRUE(has(design_help));
    click_at(find("Room Calibration").rect.center());
    run_until_at_rest();
    EXPECT_TRUE(app.project.is_room_calibration());
}

TEST_F(MainWindowTest, ClosingAsksFirstAndEnterSaves) {
    set_gain(-3);
    close_window();
    EXPECT_FALSE(quit_requested());
    use_window(gui::main_window);
    shortcut(Key::Z, ctrl);
    EXPECT_EQ(gain(), -3) << "the question is modal";

    app.dialogs.answer({app.folder / "box"});
    use_window_titled("Unsaved Changes");
    key(Key::Enter);
    EXPECT_TRUE(quit_requested());
    EXPECT_TRUE(exists(app.folder / "box.kvl"));
}

TEST_F(MainWindowTest, SavesShowTheirNameAndAStatusAndThenNoFrameIsAskedFor) {
    EXPECT_TRUE(has("Untitled"));
    menu({"File", "Save as..."});
    EXPECT_TRUE(has("Quit")) << "the menu stays open after a cancelled dialog";
    app.dialogs.answer({app.folder / "box.final.kvl"});
    click("Save as...");
    EXPECT_TRUE(has("box"));

    shortcut(Key::S, ctrl);
    EXPECT_TRUE(has("Auto-saved"));
    advance(120);
    EXPECT_FALSE(has("Auto-saved"));
    EXPECT_EQ(next_frame_in(), std::nullopt);
}

TEST_F(MainWindowTest, TheStatusOfASaveFollowsALanguageChosenWhileItShows) {
    const ScopeExit english([] { set_language(Language::English); });
    app.dialogs.answer({app.folder / "box.kvl"});
    menu({"File", "Save as..."});
    shortcut(Key::S, ctrl);
    ASSERT_TRUE(has("Auto-saved"));
    set_language(Language::French);
    frame();
    EXPECT_TRUE(has("Enregistré auto."));
    EXPECT_FALSE(has("Auto-saved"));
    set_language(Language::English);
    frame();
    EXPECT_TRUE(has("Auto-saved"));
}

TEST_F(MainWindowTest, AFileDialogKeepsTheWindowsFromTheUserButNotFromDrawing) {
    set_gain(-3);
    app.dialogs.hold = true;
    app.dialogs.answer({app.folder / "box.kvl"});
    menu({"File", "Save as..."});
    ASSERT_TRUE(app.file_dialogs.showing());
    resize({1300, 950});
    frame();
    EXPECT_EQ(window_size(), gui::Vec2(1300, 950));
    EXPECT_TRUE(shows("Quit")) << "the menu stays open under the dialog";
    shortcut(Key::Z, ctrl);
    click("Quit");
    EXPECT_EQ(gain(), -3);
    EXPECT_FALSE(quit_requested());

    // The answer lands in the frame that brings a key pressed while the dialog was still open.
    app.dialogs.close_held();
    shortcut(Key::Z, ctrl);
    EXPECT_TRUE(exists(app.folder / "box.kvl"));
    EXPECT_EQ(gain(), -3) << "the key was the dialog's";
    EXPECT_FALSE(has("Quit")) << "the menu closes once the project is saved";
    shortcut(Key::Z, ctrl);
    EXPECT_EQ(gain(), 0);
}

TEST_F(MainWindowTest, WhatThePointerShowedGoesWhenADialogOpensOrClosesAndNoClickIsLost) {
    const std::string_view padding_help = "Append zeros ONLY in exported files for all drivers";
    hover(control("Export padding:"));
    ASSERT_TRUE(shows(padding_help));
    // As the menu, the assistant or a question opens it: the pointer stays where it was, beside the dialog.
    app.exports.export_convolver_open = true;
    frame();
    advance(1);
    EXPECT_FALSE(shows(padding_help)) << "no hover text under the dialog";
    use_window_titled("Export for Convolver");
    click("Cancel");
    ASSERT_THAT(window_titles(), testing::SizeIs(1));
    advance(1);
    EXPECT_FALSE(shows(padding_help)) << "nor once it is closed, until the pointer moves";
    hover(control("Export padding:"));
    EXPECT_FALSE(shows(padding_help)) << "nor where the pointer comes back to where it rested";
    move_to(control("Export padding:").rect.center() + gui::Vec2{1, 0});
    advance(1);
    EXPECT_TRUE(shows(padding_help));

    // A dialog that opens while a button is held takes the keyboard; the press still ends in a click.
    move_to(find("Manage IR").rect.center());
    press();
    app.exports.export_total_ir_open = true;
    frame();
    run_until_at_rest();
    EXPECT_THAT(window_titles(), Contains("Driver 1 - Impulse Response"));
}

TEST_F(MainWindowTest, ASavedProjectIsCleanUntilTheNextEdit) {
    const auto assistant = [&](std::string tool, Json::Object params = {}) {
        auto replies = std::make_shared<Channel<agent::Reply>>();
        window.assistant().inbox()->send(
            {{.client = "Claude", .tool = std::move(tool), .params = std::move(params)}, agent::ReplySender(replies)});
        advance(0.1);
        run_until_at_rest();
        return replies->try_receive().value().value_or("refused");
    };
    const std::pair<std::string_view, std::function<void()>> saves[] = {
        {"Save as from the menu",
         [&] {
             app.dialogs.answer({app.folder / "menu.kvl"}), menu({"File", "Save as..."});
         }},
        {"Save from the menu",
         [&] {
             menu({"File", "Save"});
         }},
        {"the shortcut", [&] { key(Key::S, ctrl); }},
        {"the assistant, to a new file",
         [&] {
             EXPECT_THAT(assistant("save_project", {{"path", (app.folder / "claude.kvl").native()}}),
                         HasSubstr("Saved: "));
         }},
        {"the assistant, to its file", [&] { EXPECT_THAT(assistant("save_project"), HasSubstr("Saved: ")); }},
    };
    for (const auto& [way, save] : saves) {
        SCOPED_TRACE(way);
        // The recompute of the edit is on its way while the project is saved.
        gain() -= 1;
        app.project.need_update = true;
        frame();
        save();
        run_until_at_rest();
        EXPECT_FALSE(app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file) ||
                     app.edits.project_dirty);
        EXPECT_THAT(assistant("get_project"), HasSubstr("Unsaved changes: no"));
        set_gain(gain() - 1);
        EXPECT_TRUE(app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    }
}

TEST_F(MainWindowTest, OpensDroppedAndRecentProjects) {
    for (const std::size_t drivers : {2u, 3u, 4u}) {
        const std::filesystem::path file = app.folder / sformat("{}-way.kvl", drivers);
        ASSERT_TRUE(project::write_project_file(file, project::project_of(drivers)));
        drop_file(file);
        run_until_at_rest(); // The file is read off the interface thread.
        EXPECT_EQ(app.project.n_speakers, drivers);
    }
    std::filesystem::remove(app.folder / "3-way.kvl");
    menu({"File", "Open recent projects"});
    EXPECT_FALSE(find("3-way.kvl").enabled);
    click("2-way.kvl");
    run_until_at_rest();
    EXPECT_EQ(app.project.n_speakers, 2u);
    const std::filesystem::path unreadable_name = app.folder / "caf\xe9.kvl";
    app.session.recent_projects.insert(app.session.recent_projects.begin(), unreadable_name);
    menu({"File", "Open recent projects"});
    EXPECT_FALSE(find(unreadable_name.string()).enabled);
    click("Clear the list");
    EXPECT_THAT(app.session.recent_projects, IsEmpty());
}

TEST_F(MainWindowTest, ARepairNamesADriverWithoutANameInTheLanguageInUseAndATypedNameAsTyped) {
    const ScopeExit english([] { set_language(Language::English); });
    project::Project damaged = project::project_of(2);
    damaged.speakers[0].file_name = "Driver 2"; // The user's own name, which reads as the second's default.
    for (project::Driver& driver : damaged.speakers)
        driver.gain = 1e9;
    const std::filesystem::path file = app.folder / "damaged.kvl";
    ASSERT_TRUE(project::write_project_file(file, damaged));
    drop_file(file);
    run_until_at_rest();
    for (const Language language : {Language::French, Language::English}) {
        set_language(language);
        frame();
        if (language == Language::French) {
            EXPECT_TRUE(shows("Driver 2\u00a0: gain"));
            EXPECT_TRUE(shows("HP 2\u00a0: gain"));
        } else {
            EXPECT_TRUE(shows("Driver 2: gain"));
            EXPECT_FALSE(shows("HP 2"));
        }
    }
}

TEST_F(MainWindowTest, UndoAndRedoWorkFromTheMenuAndFromEveryWindow) {
    set_gain(-1);
    set_gain(-2);
    menu({"Edit", "Undo"});
    run_until_at_rest();
    EXPECT_EQ(gain(), -1);

    menu({"Help", "About Korvel"});
    use_window_titled("About Korvel");
    shortcut(Key::Z, ctrl);
    EXPECT_EQ(gain(), 0);
    shortcut(Key::Z, {.ctrl = true, .shift = true});
    EXPECT_EQ(gain(), -1);
}

TEST_F(MainWindowTest, LettersSwitchTheView) {
    const project::ProjectView before = app.project.view();
    shortcut(Key::M, {.shift = true});
    shortcut(Key::E);
    EXPECT_EQ(app.project.view(), before);

    std::vector<DisplayMode> modes;
    for (const Key letter : {Key::D, Key::F, Key::F, Key::F, Key::F}) {
        key(letter);
        modes.push_back(app.project.display_mode);
    }
    using enum DisplayMode;
    EXPECT_THAT(modes, ElementsAre(Speakers, FirFilters, IirFilters, FirIirFilters, FirFilters));

    menu({"File", "New Project", "Room Calibration"});
    shortcut(Key::K);
    shortcut(Key::E);
    EXPECT_EQ(app.project.show_thd, before.show_thd);
    EXPECT_NE(app.project.show_etc, before.show_etc);
    EXPECT_FALSE(app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
}

TEST_F(MainWindowTest, EnterDismissesAMessage) {
    app::show_message(app.notices, project::compatibility_notice());
    frame();
    EXPECT_TRUE(shows("compatibility mode"));
    key(Key::Enter);
    EXPECT_FALSE(shows("compatibility mode"));
}

TEST_F(MainWindowTest, AsksBeforeASaveAsReplacesAFileReadInPart) {
    const std::filesystem::path file = app.folder / "crowded.kvl";
    for (const bool replace : {false, true}) {
        app.saving.file.compatibility_mode = true;
        app.saving.file.losses_told = {
            Phrase::same("This file holds 60 drivers, and a project at most 50: drivers 51 to 60 were left out.")};
        app.saving.file.losses = app.saving.file.losses_told;
        app.saving.replace_question = app::ReplaceQuestion{file, {}};
        frame();
        EXPECT_TRUE(shows("drivers 51 to 60 were left out"));
        EXPECT_THAT(clipped_labels_in_both_languages(), IsEmpty());
        click(replace ? "Save over it" : "Cancel");
        run_until_at_rest();
        EXPECT_FALSE(app.saving.replace_question);
        EXPECT_EQ(exists(file), replace);
    }
}

TEST_F(MainWindowTest, ItsDialogsFitInFrench) {
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::French);
    app.windows.about_open = true;
    app.guard.pending_action = app::Quit{};
    frame();
    for (const char* title : {"À propos de Korvel", "Modifications non enregistrées"}) {
        use_window_titled(title);
        EXPECT_THAT(clipped_labels(), IsEmpty()) << title;
    }
}

TEST(WindowHosting, TypingHoldsCommitsBackAndIsNoShortcut) {
    app::TestApp app;
    const WindowHost host = window_host(shortcut_targets(app));
    bool open = true;
    std::string name;
    gui::Driver driver([&](gui::Ui& ui) {
        app.editing.text_editing = false;
        show_window(ui, host, {windows::speaker_iir, 2, "Tweeter"}, open, [&] { gui::text_field(ui, name); });
    });
    driver.frame();
    driver.use_window_titled("IIR Filters - Tweeter");
    EXPECT_EQ(app.graphs.focused_filter_window, (app::FilterWindow{app::FilterWindowKind::Iir, 2}));
    const bool shown = app.project.show_freq;
    driver.key(Key::M);
    EXPECT_NE(app.project.show_freq, shown);

    driver.click(driver.widgets().back());
    driver.key(Key::M);
    EXPECT_NE(app.project.show_freq, shown);
    EXPECT_TRUE(app.editing.text_editing);

    driver.close_window();
    EXPECT_FALSE(open || app.graphs.focused_filter_window);
}

TEST(WindowHosting, AGraphLetterInASecondaryWindowSetsItsSwitchAsTheToolbarDoes) {
    app::TestApp app;
    const WindowHost host = window_host(shortcut_targets(app));
    bool open = true;
    gui::Driver driver([&](gui::Ui& ui) { show_window(ui, host, {windows::speaker_iir, 0, "Woofer"}, open, [] {}); });
    driver.frame();
    driver.use_window_titled("IIR Filters - Woofer");
    // Zoomed plots, so that forgetting or refitting their ranges shows.
    for (app::DisplayModeState* state :
         {&app.graph_state.fir, &app.graph_state.iir, &app.graph_state.firiir, &app.graph_state.speakers}) {
        state->shared_x_bounds = state->shared_x_bounds_temporal = app::AxisRange{2, 3};
        state->impulse.auto_x = state->step.auto_y = false;
    }
    using project::ProjectView;
    // Only what the plots draw from, and no curve is computed from, asks for nothing more than a new frame here.
    const struct {
        Key letter;
        bool ProjectView::*field;
        bool only_drawn;
    } cases[] = {
        {Key::N, &ProjectView::norm_irs, false},
        {Key::M, &ProjectView::show_freq, true},
        {Key::K, &ProjectView::show_thd, false},
        {Key::G, &ProjectView::show_gd, false},
        {Key::I, &ProjectView::show_impulse, true},
        {Key::T, &ProjectView::show_step, true},
        {Key::P, &ProjectView::show_phase, false},
        {Key::U, &ProjectView::unwrap_phase, false},
        {Key::X, &ProjectView::sync_x_axis, true},
        {Key::S, &ProjectView::focus_on_sum_ir, true},
        {Key::C, &ProjectView::time_centered_phase, false},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [letter, field, only_drawn] : cases) {
            SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(letter) << ", round " << round);
            project::Project expected = app.project;
            app::GraphStateManager expected_ranges = app.graph_state;
            const project::Change asked = app::set_view_switch(expected, expected_ranges, field, !(expected.*field));
            app.editing.changed = project::Change::None;
            driver.key(letter);
            EXPECT_EQ(app.project.view(), expected.view());
            EXPECT_EQ(app.graph_state, expected_ranges);
            EXPECT_TRUE(app.editing.changed == (only_drawn ? project::Change::None : asked));
        }
}

} // namespace
} // namespace korvel::ui
