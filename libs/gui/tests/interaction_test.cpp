#include <gmock/gmock.h>

#include <ranges>

#include "base/scope_exit.h"
#include "gui/core/context.h"
#include "gui/core/input_queue.h"
#include "gui/gui.h"
#include "gui/tests/support/driver.h"

namespace korvel::gui {
namespace {

using testing::ElementsAre;

TEST(Interaction, AQuickClickIsSpreadOverFramesAndKeepsItsPosition) {
    InputQueue queue;
    for (const Event& each :
         std::initializer_list<Event>{event::PointerMoved{{5, 5}}, event::Button{MouseButton::Primary, true},
                                      event::Button{MouseButton::Primary, false}, event::PointerMoved{{90, 90}}})
        queue.push(each);
    Input input;
    queue.deliver(input);
    EXPECT_TRUE(input.button().pressed);
    forget_events(input);
    queue.deliver(input);
    EXPECT_TRUE(input.button().released);
    EXPECT_EQ(input.pointer, (Vec2{5, 5}));
}

TEST(Interaction, AWindowClosesOnlyAfterTheInputThatCameBeforeTheRequest) {
    InputQueue queue;
    for (const Event& each :
         std::initializer_list<Event>{KeyPress{Key::A, {.ctrl = true}}, KeyPress{.text = "20"}, KeyPress{.text = "00"},
                                      KeyPress{Key::Enter}, event::CloseRequested{}, KeyPress{.text = "lost"}})
        queue.push(each);
    Input input;
    std::vector<std::string> seen;
    int frames_to_close = 0;
    for (bool closing = false; !closing; ++frames_to_close) {
        forget_events(input);
        closing = queue.deliver(input);
        if (closing) {
            EXPECT_TRUE(input.keys.empty()) << "the closing frame draws nothing that a key could reach";
        }
        for (const KeyPress& press : input.keys)
            seen.push_back(press.key == Key::None ? press.text : press.key == Key::Enter ? "Enter" : "ctrl+a");
    }
    EXPECT_THAT(seen, ElementsAre("ctrl+a", "20", "00", "Enter"));
    EXPECT_EQ(frames_to_close, 4);
}

TEST(Interaction, AForgottenPointerLetsTheClickOnItsWayEndAndComesBackWithAMove) {
    InputQueue queue;
    Input input;
    const auto next_frame = [&] {
        forget_events(input);
        queue.deliver(input);
    };
    for (const Event& each : std::initializer_list<Event>{
             event::PointerMoved{{5, 5}}, event::Button{MouseButton::Primary, true}, event::PointerForgotten{},
             event::PointerMoved{{6, 6}}, event::Button{MouseButton::Primary, false}})
        queue.push(each);
    next_frame();
    EXPECT_TRUE(input.button().pressed);
    next_frame();
    EXPECT_EQ(input.pointer, (Vec2{6, 6})) << "a held button keeps the pointer";
    next_frame();
    EXPECT_TRUE(input.button().released);
    EXPECT_EQ(input.pointer, (Vec2{6, 6})) << "the release is seen where it happened";
    EXPECT_FALSE(queue.empty()) << "the forgetting needs a frame of its own";
    next_frame();
    EXPECT_EQ(input.pointer, std::nullopt);
    EXPECT_TRUE(queue.empty());

    queue.push(event::PointerForgotten{});
    queue.push(event::PointerMoved{{7, 7}});
    next_frame();
    EXPECT_EQ(input.pointer, (Vec2{7, 7})) << "a move after the forgetting tells where the pointer is";
    queue.push(event::PointerForgotten{});
    next_frame();
    EXPECT_EQ(input.pointer, std::nullopt);
    EXPECT_EQ(input.last_pointer, (Vec2{7, 7}));
}

TEST(Interaction, OnlyTheEnabledWidgetUnderPressAndReleaseIsClicked) {
    std::string clicks;
    Driver driver([&](Ui& ui) {
        const Response row = ui.row([&] {
            clicks += ui.button("A") ? "a" : "";
            clicks += tinted_button(ui, "B", false) ? "b" : "";
            ui.label("Rest");
        });
        clicks += ui.interact(row.rect, "row", Sense::Click) ? "r" : "";
    });
    for (const char* label : {"A", "B", "Rest"})
        driver.click(label);
    driver.drag(driver.find("A"), {0, 100});
    EXPECT_EQ(clicks, "ar");
    driver.key(Key::Tab);
    driver.key(Key::Space);
    driver.key(Key::Tab);
    driver.key(Key::Enter);
    EXPECT_EQ(clicks, "arar");
}

TEST(Interaction, TabsWrapAndReportOnlyAChangeOfTab) {
    std::size_t selected = 0;
    std::vector<bool> changes;
    float width = 600;
    Driver driver([&](Ui& ui) {
        ui.container({.width = width}, [&] {
            changes.push_back(tab_bar(ui, selected, {"Measurements", "Filters", "Exports", "Assistant"}));
        });
    });
    const float one_row = driver.find("Exports").rect.top();
    EXPECT_EQ(driver.find("Assistant").rect.top(), one_row);
    changes.clear();
    driver.click("Filters");
    driver.click("Filters");
    EXPECT_EQ(selected, 1u);
    EXPECT_EQ(std::ranges::count(changes, true), 1);

    width = 200;
    driver.frame();
    EXPECT_GT(driver.find("Assistant").rect.top(), driver.find("Measurements").rect.top());
    EXPECT_TRUE(driver.find("Filters").selected);
}

TEST(Interaction, DisabledSwitchesAndButtonsStayInert) {
    bool on = false;
    int configured = 0;
    bool enabled = false;
    Driver driver([&](Ui& ui) {
        ui.enabled_if(enabled, "Measure first", [&] {
            labelled_toggle(ui, on, "Invert");
            ui.label("Polarity");
        });
        configured += configure_button(ui, enabled, "Low-pass settings", "Turn the low-pass on first").clicked;
        ui.container({.width = 60}, [&] { status_chip(ui, "Woofer with a long name", curve_colour(0)); });
    });
    driver.click("Invert");
    driver.click("Configure");
    EXPECT_FALSE(on);
    EXPECT_EQ(configured, 0);
    EXPECT_EQ(driver.control("Invert").disabled_reason, "Measure first") << "the reason of its greyed scope";
    EXPECT_EQ(driver.find("Polarity").disabled_reason, "") << "a label is no control";
    driver.hover(driver.control("Invert"));
    EXPECT_TRUE(driver.shows("Measure first"));
    EXPECT_EQ(driver.find("Configure").disabled_reason, "Turn the low-pass on first");
    driver.hover("Configure");
    EXPECT_TRUE(driver.shows("Turn the low-pass on first")) << "in place of what it does";
    EXPECT_FALSE(driver.shows("Low-pass settings"));
    enabled = true;
    driver.click("Invert");
    driver.click("Configure");
    EXPECT_TRUE(on);
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(driver.find("Configure").disabled_reason, "");
    EXPECT_EQ(driver.control("Invert").disabled_reason, "");
    EXPECT_EQ(driver.find("Configure").tooltip, "Low-pass settings");

    const Widget chip = driver.find("Woofer with a long name");
    EXPECT_LE(chip.rect.width(), 60);
    EXPECT_EQ(chip.tooltip, "Woofer with a long name");
}

TEST(Interaction, MenusNestAndCloseOnAChoiceEscapeOrAClickElsewhere) {
    int chosen = 0;
    Driver driver([&](Ui& ui) {
        menu_bar(ui, [&] {
            menu(ui, "File", [&] {
                menu(ui, "Export", [&] { menu(ui, "Filters", [&] { chosen += menu_item(ui, "FIR").clicked; }); });
                menu_item(ui, "Quit");
            });
            menu(ui, "Edit", [&] { menu_item(ui, "Undo"); });
        });
        ui.label("Canvas").context_menu([&] { chosen += 10 * menu_item(ui, "Copy").clicked; });
    });
    for (const char* entry : {"File", "Export", "Filters", "FIR"})
        driver.click(entry);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(driver.has("Export"));

    driver.click("File");
    driver.hover("Export");
    EXPECT_TRUE(driver.has("Filters"));
    driver.hover("Quit");
    EXPECT_FALSE(driver.has("Filters"));
    driver.hover("Edit");
    EXPECT_TRUE(driver.has("Undo") && !driver.has("Quit"));
    driver.key(Key::Escape);
    EXPECT_FALSE(driver.has("Undo"));
    driver.click("File");
    driver.click_at({600, 600});
    EXPECT_FALSE(driver.has("Quit"));

    driver.click(driver.find("Canvas"), MouseButton::Secondary);
    driver.click("Copy");
    EXPECT_EQ(chosen, 11);
}

TEST(Interaction, AListScrollsInASmallWindowCoversWhatIsUnderItAndCanStayOpen) {
    int value = 0;
    bool under = false, stay_open = false;
    Driver driver(
        [&](Ui& ui) {
            combo_box(ui, "list", sformat("Entry {}", value), {.stay_open = stay_open}, [&] {
                for (int i = 0; i < 30; ++i)
                    selectable_value(ui, value, i, sformat("{}", i));
            });
            under |= ui.allocate({300, 100}, Sense::Click).clicked;
        },
        {.size = {300, 140}});
    driver.choose("Entry 0", "29");
    EXPECT_EQ(value, 29);
    EXPECT_FALSE(under || driver.has("0"));
    stay_open = true;
    driver.choose("Entry 29", "3");
    EXPECT_TRUE(value == 3 && driver.has("0"));
}

TEST(Interaction, AListOfASmallWindowUsesTheScreenAroundIt) {
    int value = 0;
    Rect screen{{-50, -400}, {1000, 800}}; // The window lies 400 points below the top of the screen.
    Driver driver(
        [&](Ui& ui) {
            ui.context().window().screen = screen;
            ui.space(40);
            combo_box(ui, "list", sformat("Entry {}", value), {}, [&] {
                for (int i = 0; i < 15; ++i)
                    selectable_value(ui, value, i, sformat("{}", i));
            });
        },
        {.size = {300, 140}});
    const auto every_entry_shows = [&] {
        return std::ranges::all_of(std::views::iota(0, 15), [&](int i) {
            const Widget entry = driver.find(sformat("{}", i));
            return entry.clip.top() <= entry.rect.top() && entry.rect.bottom() <= entry.clip.bottom();
        });
    };
    driver.click("Entry 0");
    EXPECT_TRUE(every_entry_shows());
    const Widget last = driver.find("14");
    EXPECT_GT(last.rect.top(), 140) << "the list goes down beyond the window";
    driver.click(last);
    EXPECT_EQ(value, 14);

    // Near the bottom of the screen it opens upwards, beyond the window's top.
    screen = {{-50, -400}, {1000, 150}};
    driver.click("Entry 14");
    EXPECT_TRUE(every_entry_shows());
    EXPECT_LT(driver.find("0").rect.top(), 0);
    EXPECT_LE(driver.find("14").rect.bottom(), driver.find("Entry 14").rect.top());
}

TEST(Interaction, AListMovesLeftToStayInItsWindowWhenItFits) {
    std::string entry(20, 'a');
    Driver driver(
        [&](Ui& ui) {
            ui.context().window().screen = Rect{{-50, -400}, {1000, 800}};
            ui.row([&] {
                ui.allocate({180, 10}, Sense::Hover);
                combo_box(ui, "list", "Pick", {.width = 80}, [&] { selectable(ui, false, entry); });
            });
        },
        {.size = {300, 140}});
    driver.click("Pick");
    const float opener_left = driver.find("Pick").rect.left();
    const Widget moved = driver.find(entry);
    EXPECT_LT(moved.rect.left(), opener_left);
    EXPECT_LE(moved.rect.right(), 300);

    entry.assign(60, 'b'); // Wider than the window: it opens at its opener and reaches beyond.
    driver.frame();
    const Widget wide = driver.find(entry);
    EXPECT_GT(wide.rect.width(), 300);
    EXPECT_GE(wide.rect.left(), opener_left);
}

TEST(Interaction, HelpShowsAfterAPauseCanBeEnteredAndAnswersF1) {
    std::vector<std::string> opened;
    bool enabled = true;
    Driver driver([&](Ui& ui) {
        set_help_opener(ui, [&](std::string_view anchor) { opened.emplace_back(anchor); });
        set_help_opener(ui, [](std::string_view) { FAIL(); });
        ui.titled_card([&] {
              tinted_button(ui, "Go", enabled).on_hover_help("Starts", "page#go").disabled_tooltip("Busy");
              ui.allocate({300, 200}, Sense::Click);
          }).on_hover_help("The card", "page#card");
    });
    driver.move_to(driver.find("Go").rect.center());
    EXPECT_FALSE(driver.shows("Starts"));
    driver.advance(1);
    EXPECT_TRUE(driver.shows("Starts") && !driver.shows("The card"));
    driver.move_to(driver.find("Go").rect.at(anchor::bottom) + Vec2{0, 2});
    driver.click("Documentation");
    EXPECT_THAT(opened, ElementsAre("page#go"));

    enabled = false;
    driver.hover("Go");
    EXPECT_TRUE(driver.shows("Busy") && !driver.shows("Starts"));
    driver.key(Key::F1, {.ctrl = true});
    driver.key(Key::F1);
    driver.move_to({900, 800});
    driver.key(Key::F1);
    EXPECT_THAT(opened, ElementsAre("page#go", "page#go"));
}

TEST(Interaction, AWindowOpenedOverATooltipTakesItAwayUntilThePointerMoves) {
    bool second = false;
    Driver driver([&](Ui& ui) {
        ui.button("Go").tooltip("Starts");
        ui.button("Stop").tooltip("Stops");
        if (second)
            ui.window(Id("second"), {.title = "Second", .size = {200, 100}}, [&] { ui.label("Over it"); });
    });
    driver.hover("Go");
    ASSERT_TRUE(driver.shows("Starts"));
    second = true;
    driver.frame();
    driver.advance(1);
    EXPECT_FALSE(driver.shows("Starts"));
    driver.hover("Go"); // The pointer rests where it was, as when the window over it closes.
    EXPECT_FALSE(driver.shows("Starts"));
    driver.move_to(driver.find("Go").rect.center() + Vec2{1, 0});
    driver.advance(1);
    EXPECT_TRUE(driver.shows("Starts"));
    driver.hover("Stop");
    EXPECT_TRUE(driver.shows("Stops"));
}

TEST(Interaction, ADraggedRowLandsInTheSlotUnderThePointer) {
    std::vector<RowMove> moves;
    Driver driver([&](Ui& ui) {
        std::vector<Rect> rows;
        for (std::size_t i = 0; i < 3; ++i)
            rows.push_back(drag_handle(ui, "list", i, sformat("Row {}", i)).rect);
        EXPECT_FALSE(drop_target(ui, "another list", rows));
        if (const auto move = drop_target(ui, "list", rows))
            moves.push_back(*move);
    });
    driver.drag(driver.find("Row 0"), {0, 60});
    driver.drag(driver.find("Row 2"), {0, -50});
    driver.drag(driver.find("Row 1"), {0, 15});   // Its own slot.
    driver.drag(driver.find("Row 0"), {0, 90});   // Too far below.
    driver.drag(driver.find("Row 0"), {200, 40}); // Beside the list.
    EXPECT_THAT(moves, ElementsAre(RowMove{0, 2}, RowMove{2, 0}));
}

TEST(Interaction, ToastsGoByTimeOwnerOrTheirButton) {
    Toasts toasts;
    toasts.info(Phrase::same("Brief"));
    toasts.error(Phrase::same("Stays"), until_closed);
    toasts.add({.words = Phrase::same("Owned"), .seconds = until_closed, .owner = "capture"});
    Driver driver([&](Ui& ui) { show_toasts(ui, toasts); });
    driver.advance(3.4);
    driver.move_to(driver.find("Brief").rect.center());
    driver.advance(10);
    EXPECT_TRUE(driver.has("Brief"));
    driver.move_to({0, 0});
    driver.advance(0.2);
    EXPECT_FALSE(driver.has("Brief") || driver.next_frame_in());
    toasts.dismiss("capture");
    driver.frame();
    EXPECT_TRUE(driver.has("Stays") && !driver.has("Owned"));
    driver.click("Dismiss");
    EXPECT_TRUE(toasts.list().empty());
}

/// Every way of posting a notice, for the project, for Korvel itself or for an owner, and of every kind, takes its
/// words in both languages, and the notice on screen is drawn again in the other one once the user switches.
TEST(Interaction, EveryNoticeIsDrawnAgainInTheLanguageSwitchedTo) {
    const ScopeExit english{[] { set_language(Language::English); }};
    Toasts toasts;
    using Post = std::function<void(Phrase)>;
    const auto kinds_of = [](auto poster) {
        return std::vector<std::pair<std::string_view, Post>>{
            {"info", [poster](Phrase words) { poster().info(std::move(words), until_closed); }},
            {"warning", [poster](Phrase words) { poster().warning(std::move(words), until_closed); }},
            {"error", [poster](Phrase words) { poster().error(std::move(words), until_closed); }},
            {"success", [poster](Phrase words) { poster().success(std::move(words), until_closed); }},
        };
    };
    const std::pair<std::string_view, std::vector<std::pair<std::string_view, Post>>> posters[] = {
        {"project", kinds_of([&]() -> Toasts& { return toasts; })},
        {"Korvel", kinds_of([&] { return toasts.about_korvel(); })},
        {"owned", kinds_of([&] { return toasts.owned_by("capture"); })},
    };
    Driver driver([&](Ui& ui) { show_toasts(ui, toasts); });
    for (const auto& [poster, kinds] : posters)
        for (const auto& [kind, post] : kinds) {
            SCOPED_TRACE(sformat("{} {}", poster, kind));
            const std::string english_words = sformat("The {} {} notice", poster, kind);
            const std::string french_words = sformat("L'avis {} {}", poster, kind);
            set_language(Language::English);
            post(Phrase(english_words, french_words));
            driver.frame();
            EXPECT_TRUE(driver.has(english_words) && !driver.has(french_words));
            set_language(Language::French);
            driver.frame();
            EXPECT_TRUE(driver.has(french_words) && !driver.has(english_words));
            set_language(Language::English);
            driver.frame();
            EXPECT_TRUE(driver.has(english_words));
            toasts.dismiss_all();
        }
}

} // namespace
} // namespace korvel::gui
