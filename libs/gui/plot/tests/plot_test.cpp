#include "base/format.h"
#include "gui/plot/plot.h"
#include "gui/plot/tests/support/plot_page.h"
#include "gui/tests/support/driver.h"
#include "gui/theme.h"
#include "gui/widgets/menus.h"

#include <gmock/gmock.h>

#include <random>

namespace korvel::gui {
namespace {

MATCHER_P2(Spans, min, max, "") {
    return std::abs(arg.min - min) < 1e-3 && std::abs(arg.max - max) < 1e-3;
}

/// A low line from (0, 0) to (100, 10), and a high one with a peak at (50, 100).
struct PlotTest : testing::Test {
    PlotOptions options{
        .x = {.margin = 0}, .y = {.margin = 0}, .legend = legend_while_hovered(), .readout = [](const PlotHover& at) {
            return sformat("{}|{:.1}|{:.1}", at.name, at.point.x, at.point.y);
        }};
    std::optional<PlotBounds> imposed;
    PlotResponse last;
    std::optional<PlotBounds> after_move;
    Driver driver{[this](Ui& ui) { show(ui); }, {.size = {660, 433}}};

    void SetUp() override { driver.frame(); }

    void show(Ui& ui) {
        Plot plot(ui, "plot", options);
        plot.line(std::vector<PlotPoint>{{0, 0}, {100, 10}}, {.name = "Low"});
        plot.line(std::vector<PlotPoint>{{0, 50}, {50, 100}}, {.name = "High"});
        plot.line(std::vector<PlotPoint>{{50, 100}, {60, 50}}, {.name = "High"});
        plot.line({}, {.name = "Empty"});
        if (imposed) {
            plot.set_x_range(imposed->x);
            plot.set_y_range(imposed->y);
        }
        last = plot.show();
        if (last.moved_x || last.moved_y)
            after_move = view();
        last.response.context_menu([&] { menu_item(ui, "Entry"); });
    }

    const PlotBounds& view() const { return last.transform.bounds(); }
    Vec2 at(double x, double y) const { return last.transform.to_screen({x, y}); }
};

TEST_F(PlotTest, FitsItsItemsUntilDraggedAndAgainAfterADoubleClick) {
    EXPECT_EQ(view(), (PlotBounds{{0, 100}, {0, 100}}));
    driver.drag(at(50, 50), at(30, 40));
    EXPECT_THAT(view().x, Spans(20, 120));
    EXPECT_THAT(view().y, Spans(10, 110));
    driver.double_click_at(at(50, 50));
    EXPECT_EQ(view(), (PlotBounds{{0, 100}, {0, 100}}));
}

TEST(PlotAxes, APlotShownEmptySpansItsAxesOwnRangeAndOnceEmptiedKeepsWhatItShowed) {
    std::vector<PlotPoint> points;
    PlotBounds shown;
    Driver driver{[&](Ui& ui) {
                      Plot plot(ui, "plot", {.x = frequency_axis(), .y = value_axis("Time [s]")});
                      plot.line(points, {.name = "Mean"});
                      shown = plot.show().transform.bounds();
                  },
                  {.size = {660, 433}}};
    driver.frame();
    EXPECT_THAT(shown.x, Spans(frequency_axis_x(20.0), frequency_axis_x(20000.0)));
    EXPECT_THAT(shown.y, Spans(-1, 1));
    points = {{frequency_axis_x(125.0), 0.5}, {frequency_axis_x(4000.0), 1.5}};
    driver.frame();
    const PlotBounds with_points = shown;
    EXPECT_LT(with_points.x.max, frequency_axis_x(20000.0));
    points.clear();
    driver.frame();
    EXPECT_EQ(shown, with_points);
}

TEST_F(PlotTest, TheWheelZoomsAboutThePointerAndOverAnAxisThatAxisAlone) {
    driver.move_to(at(25, 40));
    driver.wheel({0, 2});
    EXPECT_THAT(view().x, Spans(25 - 25 / 1.44, 25 + 75 / 1.44));
    EXPECT_THAT(view().y, Spans(40 - 40 / 1.44, 40 + 60 / 1.44));
    driver.wheel({0, -2});
    EXPECT_THAT(view().x, Spans(0, 100));
    EXPECT_THAT(view().y, Spans(0, 100));

    driver.move_to(at(50, 0) + Vec2{0, 8});
    driver.wheel({0, 1});
    EXPECT_THAT(view().x, Spans(50 - 50 / 1.2, 50 + 50 / 1.2));
    EXPECT_THAT(view().y, Spans(0, 100));
}

/// Where the pointer is when the wheel turns.
enum class Over { Area, XAxis, YAxis, Beside };

/// How the wheel turns, in notches, with what held.
struct Turn {
    std::string_view name;
    Vec2 notches;
    Modifiers held{};
};

/// A plot whose axes move as asked, alone in its window or on a page with as much under it as `page` says: one that
/// scrolls up and down once that runs past the window.
struct WheelCase {
    bool zoom_x = true;
    bool zoom_y = true;
    bool scroll_x = true;
    std::optional<float> page{};
    Over over = Over::Area;
    Turn turn{};
};

/// What a plot and the page around it show once the wheel has turned.
struct AfterTheWheel {
    PlotBounds before;
    PlotBounds after;
    PlotTransform view; ///< Before the wheel.
    float page_offset = 0;
};

AfterTheWheel turn_the_wheel(const WheelCase& plot) {
    // Wider than the line, so that the wheel may zoom out of it.
    constexpr PlotRange whole{-1000, 1000};
    PlotOptions options{.height = 300,
                        .x = {.allow_scroll = plot.scroll_x, .allow_zoom = plot.zoom_x, .margin = 0, .whole = whole},
                        .y = {.allow_zoom = plot.zoom_y, .margin = 0, .whole = whole}};
    PlotResponse shown;
    ScrollResult page;
    const auto show = [&](Ui& ui) {
        Plot drawn(ui, "plot", options);
        drawn.line(std::vector<PlotPoint>{{0, 0}, {100, 100}});
        shown = drawn.show();
    };
    Driver driver{[&](Ui& ui) {
                      if (!plot.page)
                          return show(ui);
                      page = ui.scroll_area("page", [&] {
                          show(ui);
                          ui.space(*plot.page);
                      });
                  },
                  {.size = {660, 433}}};
    driver.frame();
    const PlotTransform view = shown.transform;
    const Rect frame = view.frame();
    const Vec2 pointer = [&] {
        switch (plot.over) {
        case Over::Area: return view.to_screen({25, 40});
        case Over::XAxis: return Vec2{view.to_screen({25, 0}).x, frame.bottom() + 8};
        case Over::YAxis: return Vec2{frame.left() - 8, view.to_screen({0, 40}).y};
        case Over::Beside: return Vec2{frame.center().x, frame.bottom() + 80};
        }
        return Vec2{};
    }();
    driver.move_to(pointer);
    driver.hold(plot.turn.held);
    driver.wheel(plot.turn.notches);
    driver.hold({});
    return {view.bounds(), shown.transform.bounds(), view, page.offset.y};
}

/// The range that a wheel of `notches` zooms about `pivot`, at 1.2 a notch.
PlotRange zoomed(const PlotRange& range, double notches, double pivot) {
    const double factor = std::pow(1.2, notches);
    return {pivot + (range.min - pivot) / factor, pivot + (range.max - pivot) / factor};
}

TEST(PlotWheel, EveryPlotZoomsWhereItMayUnderEveryWheelAndLeavesTheRestToTheWindow) {
    const Turn turns[] = {{"wheel up", {0, 1}},
                          {"wheel down", {0, -2}},
                          {"Ctrl and the wheel", {0, 2}, {.ctrl = true}},
                          {"the wheel sideways", {1, 0}},
                          {"Shift and the wheel", {0, -1}, {.shift = true}}};
    for (const int axes : {0, 1, 2, 3, 4, 5, 6, 7})
        for (const bool on_page : {false, true})
            for (const Over over : {Over::Area, Over::XAxis, Over::YAxis, Over::Beside})
                for (const Turn& turn : turns) {
                    const WheelCase plot{.zoom_x = (axes & 1) != 0,
                                         .zoom_y = (axes & 2) != 0,
                                         .scroll_x = (axes & 4) != 0,
                                         .page = on_page ? std::optional(1000.0f) : std::nullopt,
                                         .over = over,
                                         .turn = turn};
                    SCOPED_TRACE(sformat("{}, zoom x {} y {}, scroll x {}, on a page {}, over {}", turn.name,
                                         plot.zoom_x, plot.zoom_y, plot.scroll_x, on_page, int(over)));
                    const auto [before, after, view, page_offset] = turn_the_wheel(plot);

                    // The plain wheel turned up or down scrolls a page; with Ctrl or sideways it scrolls nothing.
                    const bool vertical = turn.notches.y != 0 && !turn.held.ctrl && !turn.held.shift;
                    EXPECT_EQ(page_offset > 0, on_page && vertical && turn.notches.y < 0);
                    const bool zooms = turn.held.ctrl || (vertical && !on_page);
                    const bool pans = !vertical && !turn.held.ctrl && over == Over::Area && plot.scroll_x;
                    const PlotPoint pivot = view.to_plot(view.to_screen({25, 40}));

                    PlotBounds expected = before;
                    if (zooms && plot.zoom_x && (over == Over::Area || over == Over::XAxis))
                        expected.x = zoomed(before.x, turn.notches.y, pivot.x);
                    if (zooms && plot.zoom_y && (over == Over::Area || over == Over::YAxis))
                        expected.y = zoomed(before.y, turn.notches.y, pivot.y);
                    if (pans) {
                        const double points = (turn.notches.x + turn.notches.y) * 50;
                        const double by = -points / view.frame().width() * before.x.span();
                        expected.x = {before.x.min + by, before.x.max + by};
                    }
                    EXPECT_THAT(after.x, Spans(expected.x.min, expected.x.max));
                    EXPECT_THAT(after.y, Spans(expected.y.min, expected.y.max));
                }
}

TEST(PlotWheel, OnAPageThatFitsTheWheelZoomsThePlotAgain) {
    const auto [before, after, view, page_offset] = turn_the_wheel({.page = 0, .turn = {"wheel down", {0, -2}}});
    EXPECT_EQ(page_offset, 0);
    EXPECT_GT(after.x.span(), before.x.span());
}

/// Zooming out stops at all that the plot has to show: its items, what its axes include, and the whole range that its
/// caller gives. The step that reaches it shows it whole, and a view that is as wide already stays as it is. Every
/// gesture that zooms out, over plots and views drawn at random.
TEST(PlotZoom, ZoomingOutStopsAtAllThatThePlotHasToShow) {
    struct Gesture {
        std::string_view name;
        bool x = false; ///< Whether it zooms along x.
        bool y = false;
    };
    const Gesture gestures[] = {{"the wheel over the plot", true, true},
                                {"the wheel over the x axis", true, false},
                                {"the wheel over the y axis", false, true},
                                {"the x axis dragged to the left", true, false},
                                {"the y axis dragged down", false, true}};
    std::mt19937 draw(2027);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(draw); };
    const auto range_about = [&](double center, double span) {
        return PlotRange{center - span / 2, center + span / 2};
    };
    for (int round = 0; round < 60; ++round) {
        const PlotRange content_x = range_about(uniform(-100, 100), uniform(1, 200));
        const PlotRange content_y = range_about(uniform(-100, 100), uniform(1, 200));
        // None, one within the items, or one beyond them on either side.
        const auto whole_of = [&](const PlotRange& content) {
            switch (round % 3) {
            case 0: return PlotRange{};
            case 1: return range_about(content.center(), content.span() / 2);
            default: return range_about(content.center() + uniform(-1, 1) * content.span(), 3 * content.span());
            }
        };
        const double margin = round % 2 == 0 ? 0.0 : 0.05;
        const Axis x{.margin = margin, .whole = whole_of(content_x)};
        const Axis y{.margin = margin, .whole = whole_of(content_y)};
        const auto widest_of = [&](const PlotRange& content, const Axis& axis) {
            PlotRange widest = content.padded(margin);
            widest.include(axis.whole);
            return widest;
        };
        const PlotBounds widest{widest_of(content_x, x), widest_of(content_y, y)};
        // A view narrower or wider than all of it, anywhere about it.
        const auto view_of = [&](const PlotRange& all) {
            return range_about(all.center() + uniform(-1, 1) * all.span(), all.span() * uniform(0.05, 1.6));
        };
        for (const Gesture& gesture : gestures) {
            std::optional<PlotBounds> start = PlotBounds{view_of(widest.x), view_of(widest.y)};
            const PlotBounds from = *start;
            PlotResponse shown;
            Driver driver{
                [&](Ui& ui) {
                    Plot plot(ui, "plot", {.x = x, .y = y});
                    plot.line(std::vector<PlotPoint>{{content_x.min, content_y.min}, {content_x.max, content_y.max}});
                    if (start) {
                        plot.set_x_range(start->x);
                        plot.set_y_range(start->y);
                    }
                    shown = plot.show();
                },
                {.size = {660, 433}}};
            driver.frame();
            start.reset();
            SCOPED_TRACE(sformat("round {}, {}", round, gesture.name));
            for (int step = 0; step < 40; ++step) {
                const Rect frame = shown.transform.frame();
                const Vec2 on_x_axis{frame.center().x, frame.bottom() + 8};
                const Vec2 on_y_axis{frame.left() - 8, frame.center().y};
                if (gesture.name.starts_with("the wheel")) {
                    driver.move_to(gesture.x && gesture.y ? frame.center() : gesture.x ? on_x_axis : on_y_axis);
                    driver.wheel({0, -1});
                } else {
                    const Vec2 from_point = gesture.x ? on_x_axis : on_y_axis;
                    driver.drag(from_point, from_point + (gesture.x ? Vec2{-30, 0} : Vec2{0, 30}));
                }
                const PlotBounds& now = shown.transform.bounds();
                EXPECT_LE(now.x.span(), std::max(from.x.span(), widest.x.span()) * (1 + 1e-9));
                EXPECT_LE(now.y.span(), std::max(from.y.span(), widest.y.span()) * (1 + 1e-9));
            }
            const PlotBounds& end = shown.transform.bounds();
            const auto expected = [&](bool zooms, const PlotRange& was, const PlotRange& all) {
                return !zooms || was.span() >= all.span() ? was : all;
            };
            const PlotRange end_x = expected(gesture.x, from.x, widest.x);
            const PlotRange end_y = expected(gesture.y, from.y, widest.y);
            EXPECT_THAT(end.x, Spans(end_x.min, end_x.max));
            EXPECT_THAT(end.y, Spans(end_y.min, end_y.max));
        }
    }
}

TEST_F(PlotTest, APanOrAZoomOutStopsAtTheLimitsOfAnAxis) {
    options.x.limits = {-20, 150};
    options.x.whole = {-300, 300}; // Zooming out would go this far without the limits.
    driver.frame();
    for (int turn = 0; turn < 4; ++turn)
        driver.drag(at(50, 50), at(90, 50));
    EXPECT_THAT(view().x, Spans(-20, 80)) << "dragged to the right: stops at the low end with its span";
    for (int turn = 0; turn < 6; ++turn)
        driver.drag(at(50, 50), at(10, 50));
    EXPECT_THAT(view().x, Spans(50, 150));
    for (int turn = 0; turn < 10; ++turn) {
        driver.move_to(at(100, 50));
        driver.wheel({0, -3});
    }
    EXPECT_THAT(view().x, Spans(-20, 150)) << "zoomed out";
    EXPECT_THAT(view().y, Spans(0, 100)) << "the other axis, without limits, as far as all that it has to show";
    imposed = PlotBounds{{-500, 500}, {0, 100}};
    driver.frame();
    EXPECT_THAT(view().x, Spans(-500, 500)) << "a range given from outside is shown as it is";
}

TEST_F(PlotTest, SecondaryDragZoomsToABoxAndSecondaryClickOpensTheMenu) {
    driver.drag(at(20, 70), at(40, 30), MouseButton::Secondary);
    EXPECT_THAT(view().x, Spans(20, 40));
    EXPECT_THAT(view().y, Spans(30, 70));
    EXPECT_FALSE(driver.has("Entry"));
    driver.click_at(at(30, 40), MouseButton::Secondary);
    EXPECT_TRUE(driver.has("Entry"));
}

TEST_F(PlotTest, DraggingAnAxisStretchesItAlone) {
    const Vec2 on_x_axis = at(50, 0) + Vec2{0, 8};
    driver.drag(on_x_axis, on_x_axis + Vec2{60, 0});
    EXPECT_LT(view().x.span(), 80);
    EXPECT_EQ(view().y, (PlotRange{0, 100}));
}

TEST_F(PlotTest, InputIsAppliedToImposedRanges) {
    imposed = {{200, 300}, {-1, 1}};
    driver.frame();
    driver.move_to(at(250, 0));
    driver.wheel({0, 1});
    ASSERT_TRUE(after_move);
    EXPECT_THAT(after_move->x, Spans(250 - 50 / 1.2, 250 + 50 / 1.2));
    EXPECT_THAT(after_move->y, Spans(-1 / 1.2, 1 / 1.2));
    driver.frame();
    EXPECT_EQ(view(), imposed);
}

TEST_F(PlotTest, SurvivesRangesThatMakeNoSense) {
    constexpr double huge = std::numeric_limits<double>::max();
    options.x = frequency_axis();
    for (const PlotRange range : {PlotRange{5, 5}, PlotRange{9, 2}, PlotRange{}, PlotRange{std::nan(""), 1},
                                  PlotRange{-huge, huge}, PlotRange{1, 1 + 1e-15}, PlotRange{0, 5e-324}}) {
        imposed = {range, range};
        driver.move_to(last.transform.frame().center());
        driver.frame();
        EXPECT_TRUE(view().x.valid() && view().y.valid()) << range.min << " to " << range.max;
        EXPECT_LT(driver.tessellate(), 20'000u);
    }
}

TEST_F(PlotTest, LegendShowsWhileHoveredMergesNamesAndHidesOnClick) {
    EXPECT_FALSE(driver.has("High"));
    driver.move_to(at(80, 40));
    const auto widgets = driver.widgets();
    EXPECT_EQ(std::ranges::count(widgets, "High", &Widget::label), 1);
    EXPECT_FALSE(driver.has("Empty"));
    EXPECT_LT(driver.find("Low").rect.top(), driver.find("High").rect.top());

    driver.click("High");
    EXPECT_THAT(view().y, Spans(0, 10));
    EXPECT_FALSE(driver.find("High").selected);
    driver.move_to({2, 431});
    EXPECT_FALSE(driver.has("High"));
}

TEST(PlotLegend, ALowPlotCutsOnlyTheNamesThatDoNotFit) {
    const std::vector<std::string> names{"Driver 1", "Driver 2", "DI", "LW", "PIR", "ER", "SP", "Sum"};
    Vec2 size{700, 60};
    Driver driver(
        [&](Ui& ui) {
            Plot plot(ui, "low", {.legend = legend_while_hovered()});
            for (std::size_t i = 0; i < names.size(); ++i)
                plot.line(std::vector<PlotPoint>{{0, double(i)}, {1, double(i)}}, {.name = names[i]});
            plot.show();
        },
        {.size = size});
    const auto entry_widths = [&] {
        driver.move_to(size / 2);
        std::vector<float> widths;
        for (const std::string& name : names)
            widths.push_back(driver.find(name).rect.width());
        return widths;
    };
    // Wide enough, every entry takes its whole name, in one row.
    const std::vector<float> whole = entry_widths();
    EXPECT_EQ(driver.find("Driver 1").rect.top(), driver.find("Sum").rect.top());

    // Narrower, the longest names are cut to one width, and the shorter ones stay whole.
    size.x = 500;
    driver.resize(size);
    const std::vector<float> narrow = entry_widths();
    const float cut_width = narrow[0];
    EXPECT_LT(cut_width, whole[0] - 4);
    EXPECT_FLOAT_EQ(narrow[1], cut_width);
    EXPECT_FLOAT_EQ(narrow[2], whole[2]) << "DI";
    for (std::size_t i = 2; i < names.size(); ++i)
        EXPECT_TRUE(narrow[i] == whole[i] ? whole[i] <= cut_width : narrow[i] == cut_width) << names[i];
}

TEST_F(PlotTest, CrossHairSnapsToANearbyLine) {
    driver.move_to(at(50, 100) + Vec2{2, 5});
    EXPECT_TRUE(driver.has("High|50.0|100.0"));
    driver.move_to(at(70, 7) + Vec2{0, -3});
    EXPECT_TRUE(driver.has("Low|70.0|7.0"));
    driver.move_to(at(80, 40));
    EXPECT_TRUE(driver.has("|80.0|40.0"));
}

/// A vertical line has a place on x alone: over it the read-out is told so, and gets the line's x with its name and
/// tag; over a curve beside it, the curve's point.
TEST(PlotReadOut, OverAVerticalLineSaysItHasNoLevel) {
    PlotTransform shown;
    Driver driver(
        [&](Ui& ui) {
            Plot plot(ui, "plot", {.x = {.margin = 0}, .y = {.margin = 0}, .readout = [](const PlotHover& at) {
                                       return sformat("{}|{:.1}|{}|{}", at.name, at.point.x, at.tag.value_or(9),
                                                      at.on_vertical ? "line" : sformat("{:.1}", at.point.y));
                                   }});
            plot.line(std::vector<PlotPoint>{{0, 0}, {100, 100}}, {.name = "Curve", .tag = 1});
            plot.vertical_line(30, {.name = "Mark", .tag = 2});
            shown = plot.show().transform;
        },
        {.size = {660, 433}});
    driver.frame();
    driver.move_to(shown.to_screen({30, 80}) + Vec2{3, 0});
    EXPECT_TRUE(driver.has("Mark|30.0|2|line"));
    driver.move_to(shown.to_screen({70, 70}));
    EXPECT_TRUE(driver.has("Curve|70.0|1|70.0"));
}

TEST(PlotPage, DrawsTheFirstAutomaticColoursOnScreen) {
    Driver driver(plot_page);
    driver.frame();
    const Image picture = driver.render();
    for (const Color colour : {curve_colour(0), curve_colour(1), curve_colour(2)})
        EXPECT_GT(std::ranges::count(picture.pixels, colour), 20);
    EXPECT_THAT(driver.clipped_labels(), testing::IsEmpty());
}

/// The contrast ratio of WCAG 2 from the relative luminance of two sRGB colours.
double wcag_contrast(Color a, Color b) {
    const auto luminance = [](Color c) {
        const auto channel = [](int byte) {
            const double v = byte / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The hue in turns of the colour's channels in linear light, which a change of lightness keeps.
double linear_hue(Color c) {
    const auto lin = [](int byte) { return std::pow(byte / 255.0, 2.2); };
    const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
    return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) / (2 * std::numbers::pi);
}

TEST(CurveColours, StandAtThreeToOneAgainstThePlotInBothThemesWithTheirHues) {
    // The automatic colours of drivers and curves, then the fixed ones that windows give their curves: the
    // directivity set, the room overlays, the harmonics, the far-field and target previews, the directivity
    // overlay's angle scale.
    std::vector<Color> colours;
    for (std::size_t i = 0; i < 16; ++i)
        colours.push_back(curve_colour(i));
    for (const std::uint32_t code :
         {0x4169e1, 0x9333ea, 0x009688, 0xd2042d, 0xdcc800, 0xc8b400, 0xff8c00, 0x96005a, 0x783cc8,
          0xbe6ef5, 0x5078e6, 0xc83caa, 0x6e6e8c, 0xe6961e, 0x32afa5, 0xaa6ee6, 0x8c8c8c, 0xdc8c00,
          0x969696, 0xe6c83c, 0xff6464, 0xff9800, 0x6496ff, 0x4caf50, 0x6464ff, 0xa0a0a0})
        colours.push_back(Color::hex(code));
    for (int step = 0; step <= 10; ++step) {
        colours.push_back(Color::from_linear_hsv(0.085f * float(step), 0.9f, 0.85f));
        colours.push_back(Color::from_linear_hsv(0.1f * float(step), 0.85f, 0.65f));
    }
    colours.push_back(black);
    colours.push_back(white);
    for (const bool dark : {false, true}) {
        const Color plot = theme_style(dark).extreme_fill;
        for (const Color colour : colours) {
            const Color drawn = legible_against(colour, plot);
            const auto name =
                sformat("{} on {}: {} {} {} -> {} {} {}", dark ? "dark" : "light", wcag_contrast(colour, plot),
                        colour.r, colour.g, colour.b, drawn.r, drawn.g, drawn.b);
            EXPECT_GE(wcag_contrast(drawn, plot), 3.0) << name;
            if (wcag_contrast(colour, plot) >= 3.0) {
                EXPECT_EQ(drawn, colour) << name;
            } else if (colour.r != colour.g || colour.g != colour.b) {
                EXPECT_NEAR(std::remainder(linear_hue(drawn) - linear_hue(colour), 1.0), 0, 0.03) << name;
            }
        }
    }
    // A translucent colour is drawn as it is given.
    EXPECT_EQ(legible_against(Color::rgba(230, 40, 40, 90), theme_style(false).extreme_fill),
              Color::rgba(230, 40, 40, 90));
}

TEST(CurveColours, APlotDrawsItsLinesLegibleAndAColourScaleAsGiven) {
    const Color pale = Color::rgb(220, 200, 0);
    const Color scale = Color::rgb(250, 250, 120);
    for (const bool dark : {false, true}) {
        Driver driver(
            [&](Ui& ui) {
                Plot plot(ui, "plot", {.x = {.margin = 0}, .y = {.margin = 0}});
                plot.line(Series{std::vector<PlotPoint>{{0, 1}, {10, 1}}}, {.color = pale, .width = 4});
                plot.line(Series{std::vector<PlotPoint>{{0, 2}, {10, 2}}},
                          {.color = scale, .width = 4, .colour_as_given = true});
                plot.show();
            },
            {.size = {400, 300}, .dark = dark});
        driver.frame();
        const Image picture = driver.render();
        const Color drawn = legible_against(pale, theme_style(dark).extreme_fill);
        EXPECT_EQ(drawn == pale, dark);
        EXPECT_GT(std::ranges::count(picture.pixels, drawn), 100) << dark;
        EXPECT_GT(std::ranges::count(picture.pixels, scale), 100) << dark;
    }
}

} // namespace
} // namespace korvel::gui
