#include "base/format.h"
#include "gui/plot/plot.h"
#include "gui/plot/tests/support/plot_page.h"
#include "gui/tests/support/driver.h"
#include "gui/theme.h"
#include "gui/widgets/menus.h"

#include <gmock/gmock.h>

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

TEST_F(PlotTest, WheelPansAndWithCtrlZoomsAboutThePointer) {
    driver.move_to(at(25, 40));
    driver.hold({.ctrl = true});
    driver.wheel({0, 2});
    EXPECT_LT(view().x.span(), 90);
    const PlotPoint under_pointer =
        last.transform.to_plot(PlotTransform(last.transform.frame(), {{0, 100}, {0, 100}}).to_screen({25, 40}));
    EXPECT_NEAR(under_pointer.x, 25, 1e-3);
    EXPECT_NEAR(under_pointer.y, 40, 1e-3);

    const PlotBounds zoomed = view();
    driver.hold({});
    driver.wheel({0, 1});
    EXPECT_EQ(view().x, zoomed.x);
    EXPECT_GT(view().y.min, zoomed.y.min);
}

/// A plot on a page whose text under it is as long as asked: the page scrolls once it runs past the window.
struct PlotOnAPage : testing::Test {
    float text_under = 0;
    PlotResponse plot;
    ScrollResult page;
    Driver driver{[this](Ui& ui) {
                      page = ui.scroll_area("page", [&] {
                          Plot shown(ui, "plot", {.height = 300, .x = {.margin = 0}, .y = {.margin = 0}});
                          shown.line(std::vector<PlotPoint>{{0, 0}, {100, 100}});
                          plot = shown.show();
                          ui.space(text_under);
                      });
                  },
                  {.size = {660, 433}}};

    PlotBounds wheel_over_plot(Vec2 notches, Modifiers held = {}) {
        driver.frame();
        driver.move_to(plot.transform.frame().center());
        driver.hold(held);
        const PlotBounds before = plot.transform.bounds();
        driver.wheel(notches);
        driver.hold({});
        return before;
    }
};

TEST_F(PlotOnAPage, TheWheelScrollsAPageThatScrollsAndMovesAPlotOnlyWhereThePageCannot) {
    text_under = 1000;
    const PlotBounds before = wheel_over_plot({0, -2});
    EXPECT_GT(page.offset.y, 0);
    EXPECT_EQ(plot.transform.bounds(), before);
    // The page scrolls only up and down: a sideways wheel still moves the plot, as Ctrl and the wheel zoom it.
    const PlotBounds unmoved = wheel_over_plot({1, 0});
    EXPECT_NE(plot.transform.bounds().x, unmoved.x);
    EXPECT_EQ(plot.transform.bounds().y, unmoved.y);
    const PlotBounds unzoomed = wheel_over_plot({0, 2}, {.ctrl = true});
    EXPECT_LT(plot.transform.bounds().y.span(), unzoomed.y.span());

    text_under = 0;
    driver.double_click_at(plot.transform.frame().center());
    const PlotBounds fitting = wheel_over_plot({0, -2});
    EXPECT_EQ(page.offset.y, 0);
    EXPECT_NE(plot.transform.bounds().y, fitting.y);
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
    EXPECT_EQ(after_move->x, imposed->x);
    EXPECT_GT(after_move->y.min, -1);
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
