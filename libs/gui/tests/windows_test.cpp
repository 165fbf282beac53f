#include <gmock/gmock.h>

#include "gui/core/context.h"
#include "gui/gui.h"
#include "gui/shell/popup_window.h"
#include "gui/tests/support/dialog.h"
#include "gui/tests/support/driver.h"

namespace korvel::gui {
namespace {

using testing::ElementsAre;

struct Dialog : testing::Test {
    HostedWindow window = dialog_window("dialog", "Export", {340, 140});
    bool open = true;
    float body_height = 100;
    float room = unbounded; ///< The desktop's height.
    double rate = 1;
    std::vector<double> confirmed;
    std::vector<HistoryRequest> history;
    Driver driver{[this](Ui& ui) {
        ui.context().tallest_window = room;
        if (const auto request = take_history_request(ui))
            history.push_back(*request);
        if (ui.button("Open"))
            open_or_focus_window(ui, window.id, open);
        const auto content = [&] {
            ui.container({.height = body_height}, [&] { numeric_field(ui, rate, {.disable_default_switch = true}); });
        };
        show_dialog_window(ui, window, open, content, [&](bool enter) {
            if (tinted_button(ui, "OK") || enter)
                confirmed.push_back(rate);
        });
    }};
};

TEST_F(Dialog, IsAsHighAsItsContentsAndFooter) {
    EXPECT_EQ(driver.window_size(), (Vec2{340, 100 + 24 + 38}));
    body_height = 50.2f;
    driver.frame();
    EXPECT_EQ(driver.window_size(), (Vec2{340, 51 + 24 + 38}));
    EXPECT_EQ(driver.find("OK").rect.bottom(), driver.window_size().y - 8);
}

TEST_F(Dialog, TallerThanTheDesktopKeepsItsFooterInSightAndScrollsItsContents) {
    room = 300;
    body_height = 1000;
    driver.frame();
    EXPECT_EQ(driver.window_size(), (Vec2{340, 300}));
    EXPECT_EQ(driver.find("OK").rect.bottom(), 300 - 8);
    const float top = driver.find("1").rect.top();
    driver.move_to(driver.find("1").rect.center());
    driver.wheel({0, -3});
    EXPECT_LT(driver.find("1").rect.top(), top);
    EXPECT_EQ(driver.find("OK").rect.bottom(), 300 - 8);
}

TEST_F(Dialog, OpensAgainWithItsContentsScrolledToTheTop) {
    room = 300;
    body_height = 1000;
    driver.frame();
    const float top = driver.find("1").rect.top();
    driver.move_to(driver.find("1").rect.center());
    driver.wheel({0, -3});
    ASSERT_LT(driver.find("1").rect.top(), top);
    driver.close_window();
    driver.use_window(main_window);
    driver.click("Open");
    EXPECT_EQ(driver.find("1").rect.top(), top);
}

TEST_F(Dialog, EnterConfirmsOnceAndWithTheTypedValue) {
    driver.key(Key::Enter);
    driver.click("1");
    driver.type("48000");
    driver.key(Key::Enter);
    EXPECT_THAT(confirmed, ElementsAre(1, 48000));
}

TEST_F(Dialog, HandsUndoToTheMainWindowUnlessTextIsTyped) {
    driver.key(Key::Z, {.ctrl = true});
    driver.key(Key::Z, {.ctrl = true, .shift = true});
    driver.click("1");
    driver.key(Key::Z, {.ctrl = true});
    EXPECT_THAT(history, ElementsAre(HistoryRequest::Undo, HistoryRequest::Redo));
}

TEST_F(Dialog, ClosesByItsOwnKeyOrButtonAndIsFocusedWhenAskedForAgain) {
    driver.key(Key::Escape);
    driver.click("Open");
    EXPECT_EQ(driver.window_in_use(), window.id);
    driver.key(Key::W, {.ctrl = true});
    EXPECT_FALSE(open || driver.has_window(window.id));

    window.close_key = CloseKey::Escape;
    driver.click("Open");
    driver.key(Key::W, {.ctrl = true});
    EXPECT_TRUE(open);
    driver.key(Key::Escape);
    EXPECT_FALSE(open);

    driver.click("Open");
    driver.close_window();
    EXPECT_FALSE(open || driver.quit_requested());
}

TEST(MainWindow, LetsGoOfAButtonWhenAWindowOpenedByItsPressTakesTheFocus) {
    // As on the desktop, where a window that loses the focus never hears of the button's release.
    const HostedWindow dialog = dialog_window("dialog", "Export", {200, 100});
    bool open = false;
    bool held_in_main = false;
    bool held_in_dialog = false;
    Driver driver([&](Ui& ui) {
        held_in_main = ui.input().any_down();
        if (ui.input().any_pressed())
            open_or_focus_window(ui, dialog.id, open);
        const WindowActivity activity = show_window(ui, dialog, open, [] {});
        held_in_dialog = activity.pointer_held;
    });
    driver.drag({10, 10}, {60, 60});
    ASSERT_TRUE(open);
    ASSERT_EQ(driver.window_in_use(), dialog.id);
    driver.frame();
    EXPECT_FALSE(held_in_main);
    EXPECT_FALSE(held_in_dialog);

    driver.use_window(main_window);
    driver.frame();
    EXPECT_FALSE(held_in_main);
}

TEST(MainWindow, ClosesUnlessThatIsCancelled) {
    bool unsaved = true;
    Driver driver([&](Ui& ui) {
        if (ui.close_requested() && unsaved)
            ui.cancel_close();
    });
    driver.close_window();
    EXPECT_FALSE(driver.quit_requested());
    unsaved = false;
    driver.close_window();
    EXPECT_TRUE(driver.quit_requested());
}

TEST(MainWindow, ToastsShowOnceInTheWindowInFrontUnlessThatIsADialogOrSmall) {
    Toasts toasts;
    bool tool_open = true;
    bool dialog_open = true;
    bool small_open = true;
    Driver driver([&](Ui& ui) {
        show_toasts_in_front_window(ui, toasts);
        show_window(ui, {"tool", {.title = "Tool", .size = {380, 650}}}, tool_open, [&] {
            themed_footer_panel(ui, [&] { tinted_button(ui, "Apply"); });
            ui.label("Tools");
        });
        show_dialog_window(
            ui, dialog_window("dialog", "Export", {340, 140}), dialog_open, [&] { ui.label("Contents"); }, [](bool) {});
        show_window(ui, {"small", {.title = "Small", .size = {400, 196}}}, small_open, [&] { ui.label("Little"); });
    });
    toasts.error(Phrase::same("Failed"), until_closed);
    const auto shown_in = [&](Id used) {
        driver.use_window(used);
        driver.frame();
        std::vector<Id> windows;
        for (const Widget& widget : driver.widgets())
            if (widget.label == "Failed")
                windows.push_back(widget.window);
        return windows;
    };
    EXPECT_THAT(shown_in("tool"), ElementsAre(Id("tool")));
    EXPECT_LT(driver.find("Failed").rect.bottom(), driver.find("Apply").rect.top()) << "above the footer";
    EXPECT_THAT(shown_in("dialog"), ElementsAre(main_window));
    EXPECT_THAT(shown_in("small"), ElementsAre(main_window));
    EXPECT_THAT(shown_in(main_window), ElementsAre(main_window));

    driver.use_window("tool");
    driver.click("Dismiss");
    EXPECT_TRUE(toasts.list().empty());
    toasts.info(Phrase::same("Brief"));
    driver.close_window();
    driver.advance(3.4);
    EXPECT_TRUE(driver.has("Brief"));
    driver.advance(0.2);
    EXPECT_FALSE(driver.has("Brief"));
}

TEST(ToolWindow, OpensNoLargerThanTheDesktopWhateverItsLeastSizeAndShowsItsToastsInSight) {
    Toasts toasts;
    bool open = true;
    Driver driver([&](Ui& ui) {
        // 1920 x 1200 at 200 %, below a title bar.
        ui.context().widest_window = 960;
        ui.context().tallest_window = 570;
        show_toasts_in_front_window(ui, toasts);
        show_window(ui, {"tool", {.title = "Tool", .size = {380, 650}, .min_size = {380, 650}}}, open,
                    [&] { ui.label("Tools"); });
    });
    toasts.warning(Phrase::same("Imported 12 of 13 files."), until_closed);
    driver.use_window("tool");
    driver.frame();
    EXPECT_EQ(driver.window_size(), (Vec2{380, 570}));
    const Widget toast = driver.find("Imported 12 of 13 files.");
    EXPECT_EQ(toast.window, Id("tool"));
    EXPECT_LE(toast.rect.bottom(), 570);
}

TEST(MainWindow, ToastsStackAboveACardInTheCorner) {
    Toasts toasts;
    Rect card;
    Driver driver([&](Ui& ui) {
        show_toasts_in_front_window(ui, toasts);
        const OverlayOptions corner{.position = ui.window_info().size - Vec2{14, 14}, .pivot = anchor::bottom_right};
        card = ui.overlay("card", corner, [&] { ui.label("Korvel 2.0 is available"); }).rect;
        ui.keep_toasts_above(card);
    });
    toasts.error(Phrase::same("The report could not be sent."), until_closed);
    driver.frame();
    const Widget toast = driver.find("The report could not be sent.");
    EXPECT_LT(toast.rect.bottom(), card.top());
}

TEST(MainWindow, IsSizedWithinTheDesktopWhateverItsLeastSize) {
    Context context({.title = "Main", .size = {1200, 900}, .min_size = {1000, 700}});
    EXPECT_EQ(context.size_on_screen(context.main(), {1200, 900}), (Vec2{1200, 900}));
    // 1920 x 1200 at 200 %, below a title bar.
    context.widest_window = 960;
    context.tallest_window = 552;
    for (const Vec2 asked : {Vec2{1200, 900}, Vec2{1000, 700}, Vec2{500, 400}})
        EXPECT_EQ(context.size_on_screen(context.main(), asked), (Vec2{960, 552})) << asked.x << " x " << asked.y;
    context.tallest_window = 1000;
    EXPECT_EQ(context.size_on_screen(context.main(), {1200, 900}), (Vec2{960, 900}));
}

TEST(PopupWindow, CoversItsShadowWhereThatFallsOnACopyOfWhatLiesUnder) {
    const Vec2 owner{1000, 700};
    const Rect below_edge{{100, 650}, {300, 800}};
    EXPECT_EQ(popup_area(below_edge, owner, 10, false).bounds, (Rect{{90, 640}, {310, 800}}));
    EXPECT_EQ(popup_area(below_edge, owner, 10, false).over_owner, (Rect{{90, 640}, {310, 700}}));
    for (const auto& [popup, reach] : {std::pair{Rect{{100, 710}, {300, 800}}, 10.0f}, {below_edge, 0.0f}}) {
        const PopupArea area = popup_area(popup, owner, reach, false);
        EXPECT_EQ(area.bounds, popup);
        EXPECT_TRUE(area.over_owner.empty());
    }
    EXPECT_EQ(popup_area(below_edge, owner, 10, true).bounds, (Rect{{90, 640}, {310, 810}})) << "whole, uncut";
    EXPECT_TRUE(popup_area(below_edge, owner, 10, true).over_owner.empty());
    EXPECT_EQ(shadow_reach({.color = {0, 0, 0, 110}, .offset = {0, 4}, .blur = 12}), 11);
    EXPECT_EQ(shadow_reach({}), 0);
}

} // namespace
} // namespace korvel::gui
