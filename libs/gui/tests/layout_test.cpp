#include <random>

#include <gmock/gmock.h>

#include "gui/core/context.h"
#include "gui/gui.h"
#include "gui/tests/support/driver.h"
#include "gui/tests/support/gallery.h"

namespace korvel::gui {
namespace {

TEST(Layout, RowsAreCentredAndRightAlignedInTheFirstFrame) {
    Rect small, tall, first, second;
    const Driver driver(
        [&](Ui& ui) {
            ui.row([&] {
                small = ui.allocate({10, 10});
                tall = ui.column([&] { ui.allocate({20, 50}); }).rect;
                ui.row_from_right([&] {
                    first = ui.allocate({30, 20});
                    second = ui.row([&] { ui.allocate({40, 20}); }).rect;
                });
            });
        },
        {.size = {300, 100}});
    EXPECT_EQ(small, Rect::from_size({0, 20}, {10, 10}));
    EXPECT_EQ(tall, Rect::from_size({18, 0}, {20, 50}));
    EXPECT_EQ(first, Rect::from_size({270, 15}, {30, 20}));
    EXPECT_EQ(second, Rect::from_size({222, 15}, {40, 20}));
    EXPECT_FALSE(driver.next_frame_in());
}

TEST(Layout, GridColumnsGrowAndShrinkWithTheirWidestCell) {
    float widest = 90;
    Rect cell;
    Driver driver([&](Ui& ui) {
        ui.grid("grid", [&] {
            ui.allocate({10, 20});
            cell = ui.allocate({10, 20});
            ui.end_row();
            ui.row_from_right([&] { ui.allocate({widest, 20}); });
        });
    });
    EXPECT_EQ(cell.left(), 90 + 12);
    widest = 40;
    driver.frame();
    EXPECT_EQ(cell.left(), 40 + 12);
}

TEST(Layout, PanelsLeaveTheRestToTheCentreAndFollowTheirEdge) {
    Rect rest;
    Driver driver(
        [&](Ui& ui) {
            ui.panel(Side::Top, "top", {}, [&] { ui.allocate({10, 22}); });
            ui.panel(Side::Left, "left", {.width = 100, .max_width = 150, .resizable = true}, [] {});
            ui.panel(Side::Right, "right", {.width = 50}, [] {});
            themed_footer_panel(ui, [&] { tinted_button(ui, "OK"); });
            rest = themed_central_panel(ui, [] {}).rect;
        },
        {.size = {500, 300}});
    EXPECT_EQ(rest, (Rect{{100, 30}, {450, 300 - 38}}));
    EXPECT_EQ(driver.find("OK").rect.max, (Vec2{450 - 12, 300 - 8}));
    driver.drag({100, 100}, {400, 100});
    EXPECT_EQ(rest.left(), 150);
}

TEST(Layout, ToolbarItemsMoveToANewRowWhole) {
    std::array<Rect, 3> items;
    Driver driver(
        [&](Ui& ui) {
            toolbar_flow_layout(ui, [&](Toolbar& toolbar) {
                for (Rect& item : items)
                    item = toolbar.item([&] { ui.allocate({100, 20}); }).rect;
            });
        },
        {.size = {340, 100}});
    EXPECT_EQ(items[2].min, (Vec2{240, 1}));
    driver.resize({339, 100});
    EXPECT_EQ(items[2].min, (Vec2{0, 27}));
}

TEST(Layout, TheInnermostScrollAreaTakesTheWheelAndNoneScrollsPastItsEnd) {
    ScrollResult outer, inner;
    int clicks = 0;
    Driver driver(
        [&](Ui& ui) {
            outer = ui.scroll_area("outer", [&] {
                inner = ui.scroll_area("inner", {.max_height = 100}, [&] { ui.allocate({10, 180}); });
                ui.allocate({10, 1000});
                clicks += ui.button("Last").clicked;
            });
        },
        {.size = {300, 300}});
    driver.move_to({50, 50});
    driver.wheel({0, -3});
    EXPECT_EQ(inner.offset.y, 80);
    EXPECT_EQ(outer.offset.y, 0);
    driver.drag({294, 10}, {294, 60});
    EXPECT_GT(outer.offset.y, 150);
    driver.click("Last");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(outer.offset.y, outer.content_size.y - 300);
}

TEST(Layout, ALazyColumnLaysOutOnlyWhatCanBeSeenWhereAWholeColumnWouldPutIt) {
    constexpr std::size_t count = 3000;
    const auto height_of = [](std::size_t index) { return 10.0f + static_cast<float>(index % 7) * 9; };
    // Where a column that lays out every item puts each, from the top of the scrolled contents.
    std::vector<float> whole_tops(count);
    ScrollResult whole_scrolled;
    const Driver whole(
        [&](Ui& ui) {
            whole_scrolled = ui.scroll_area("list", [&] {
                ui.column([&] {
                    for (std::size_t index = 0; index < count; ++index)
                        whole_tops[index] = ui.allocate({100, height_of(index)}).top();
                });
            });
        },
        {.size = {300, 300}});

    std::vector<std::pair<std::size_t, float>> laid_out;
    ScrollResult scrolled;
    Driver lazy(
        [&](Ui& ui) {
            laid_out.clear();
            scrolled = ui.scroll_area("list", [&] {
                lazy_column(ui, "items", count, [&](std::size_t index) {
                    laid_out.emplace_back(index, ui.allocate({100, height_of(index)}).top());
                });
            });
        },
        {.size = {300, 300}});
    std::size_t seen_last = 0;
    lazy.move_to({50, 50});
    // Notches smaller than the view, so that every item is laid out once on the way down.
    for (int notch = 0; seen_last < count - 1 && notch < 10'000; ++notch) {
        lazy.wheel({0, -1});
        ASSERT_FALSE(laid_out.empty());
        EXPECT_LT(laid_out.size(), 40U) << "at " << scrolled.offset.y;
        const float top = scrolled.viewport.top() - scrolled.offset.y;
        for (const auto& [index, at] : laid_out)
            ASSERT_FLOAT_EQ(at - top, whole_tops[index] - whole_tops[0]) << "item " << index;
        seen_last = std::max(seen_last, laid_out.back().first);
    }
    EXPECT_EQ(seen_last, count - 1);
    EXPECT_FLOAT_EQ(scrolled.content_size.y, whole_scrolled.content_size.y);
}

TEST(Layout, ALazyColumnLaysOutOnlyWhatCanBeSeenFromItsFirstFrameAndAtEachNewWidth) {
    constexpr std::size_t count = 3000;
    std::size_t laid_out = 0; // Over every pass of the frames since it was last cleared.
    ScrollResult scrolled;
    const auto frame = [&](Ui& ui) {
        scrolled = ui.scroll_area("list", [&] {
            lazy_column(ui, "items", count, [&](std::size_t index) {
                ++laid_out;
                ui.allocate({ui.available_width(), 10.0f + static_cast<float>(index % 7) * 9});
            });
        });
    };
    Driver lazy(frame, {.size = {300, 300}});
    EXPECT_LT(laid_out, 200U) << "the first frame";
    EXPECT_GT(scrolled.content_size.y, 300.0f) << "the items out of sight still take room";
    for (const float width : {400.0f, 500.0f, 350.0f}) {
        laid_out = 0;
        lazy.resize({width, 300});
        EXPECT_LT(laid_out, 200U) << "at the width " << width;
    }
}

TEST(Layout, NothingInTheGalleryIsCutOffAndItComesToRest) {
    Gallery gallery;
    Driver driver([&](Ui& ui) { gallery.show(ui); }, {.size = {1000, 700}});
    for (const std::string_view page : Gallery::page_titles()) {
        driver.click(page);
        driver.advance(1);
        EXPECT_THAT(driver.clipped_labels(), testing::IsEmpty()) << page;
        EXPECT_FALSE(driver.next_frame_in()) << page;
    }
}

TEST(Layout, TheGallerySurvivesRandomUseAtAnySizeAndComesToRest) {
    Gallery gallery;
    Driver driver([&](Ui& ui) {
        gallery.show(ui);
        ui.context().quit = false;
    });
    std::mt19937 random(1);
    const auto below = [&](std::size_t limit) { return std::size_t(random() % limit); };
    const auto point = [&] { return Vec2{float(below(1200)), float(below(900))}; };
    constexpr Key keys[] = {Key::Tab, Key::Enter, Key::Escape, Key::Backspace, Key::Delete, Key::Left,
                            Key::Up,  Key::End,   Key::A,      Key::X,         Key::V,      Key::Z};
    for (int step = 0; step < 1500; ++step) {
        const std::vector<Widget> widgets = driver.widgets();
        const Widget& widget = widgets[below(widgets.size())];
        driver.use_window(widget.window);
        switch (below(8)) {
        case 0: driver.resize(point()); break;
        case 1: driver.drag(widget.rect.center(), point(), MouseButton(below(3))); break;
        case 2: driver.wheel({0, float(below(7)) - 3}); break;
        case 3: driver.type("1é🎤 \xff"); break;
        case 4: driver.key(keys[below(std::size(keys))], {.ctrl = below(2) == 0, .shift = below(2) == 0}); break;
        default: driver.click_at(widget.rect.center());
        }
        driver.tessellate();
        driver.frame();
        ASSERT_NE(driver.next_frame_in(), 0.0) << "step " << step;
    }
}

} // namespace
} // namespace korvel::gui
