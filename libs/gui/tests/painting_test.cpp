#include <gtest/gtest.h>

#include <algorithm>

#include "gui/tests/support/driver.h"
#include "gui/widgets/progress.h"

namespace korvel::gui {
namespace {

Image painted(const std::function<void(const Painter&)>& paint, float scale = 1) {
    Driver driver(
        [&](Ui& ui) {
            ui.painter().fill(ui.window_rect(), black);
            paint(ui.painter());
        },
        {.size = {100, 100}, .scale = scale});
    return driver.render();
}

Color at(const Image& image, int x, int y) {
    return image.pixels[std::size_t(y * image.width + x)];
}

TEST(Colours, AreThoseOfTheTheme) {
    constexpr std::uint32_t curves[] = {0xbc4d4d, 0x4d7bbc, 0x9abc4d, 0xbc4db2, 0x4dbcaf};
    for (std::size_t i = 0; i < std::size(curves); ++i)
        EXPECT_EQ(curve_colour(i), Color::hex(curves[i])) << i;
    const Color warning = theme_style(false).of(StatusKind::Warning);
    EXPECT_EQ(warning.faded(0.45f), (Color{0x53, 0x32, 0x00, 0x73}));
    EXPECT_EQ(warning.faded(0.08f), (Color{0x0f, 0x09, 0x00, 0x14}));
}

TEST(Painting, ATranslucentPillIsBlendedOnceAndEvenly) {
    const Image image = painted([](const Painter& painter) {
        painter.fill({{10, 10}, {90, 28}}, white.faded(0.5f), 9);
    });
    for (int y = 12; y < 26; ++y)
        for (int x = 16; x < 84; ++x)
            ASSERT_NEAR(at(image, x, y).r, 128, 1) << x << ", " << y;
}

TEST(Painting, RulesCoverWholePixelsAtAnyScale) {
    for (const auto& [scale, rows] : {std::pair{1.0f, 1}, {1.25f, 1}, {2.0f, 2}}) {
        const Image image = painted([](const Painter& painter) { painter.hline(0, 100, 20.3f, {1, white}); }, scale);
        int lit = 0;
        for (int y = 0; y < image.height; ++y)
            lit += at(image, 50, y) == white ? 1 : at(image, 50, y) == black ? 0 : 100;
        EXPECT_EQ(lit, rows) << scale;
    }
}

/// The fill covers what is done, and never less than its round end, which is as wide as the bar is high.
TEST(Painting, AProgressBarFillsWhatIsDoneFromItsRoundEnd) {
    const Color accent = theme_style(true).accent_fill;
    constexpr float width = 200;
    constexpr float end = metrics::interact_height;
    for (const auto& [fraction, filled] :
         {std::pair{-0.2, end}, {0.0, end}, {0.02, end}, {0.5, width / 2}, {1.4, width}}) {
        Driver driver([&](Ui& ui) { themed_progress_bar(ui, fraction, {.width = width}); }, {.size = {300, 60}});
        const Image image = driver.render();
        int widest = 0; // the fill's width on its middle row
        for (int y = 0; y < image.height; ++y) {
            int count = 0;
            for (int x = 0; x < image.width; ++x)
                count += at(image, x, y) == accent ? 1 : 0;
            widest = std::max(widest, count);
        }
        EXPECT_NEAR(widest, filled, 2.0) << fraction;
    }
}

TEST(Painting, ASpikeEndsAtItsPeakEvenInAVeryLongLine) {
    std::vector<Vec2> points;
    for (int i = 0; i < 100'000; ++i)
        points.push_back({float(i) / 2000, 90});
    points.insert(points.end(), {{60, 90}, {68, 30}, {76, 90}});
    const Image image = painted([&](const Painter& painter) { painter.polyline(points, {2, white}); });
    EXPECT_GT(at(image, 68, 31).r, 100);
    EXPECT_EQ(at(image, 68, 28), black);
    EXPECT_EQ(at(image, 45, 90), white);
}

TEST(Painting, AMeshMayHaveMoreVerticesThanAnIndexOfSixteenBits) {
    auto mesh = std::make_shared<Mesh>();
    constexpr std::uint32_t side = 300;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        const Vec2 position = Vec2{float(i % side), float(i / side)} / 3;
        mesh->vertices.push_back({position, position.y < 50 ? curve_colour(0) : curve_colour(1)});
        if (i % side > 0 && i >= side)
            mesh->indices.insert(mesh->indices.end(), {i, i - 1, i - side, i - 1, i - side, i - side - 1});
    }
    mesh->indices.insert(mesh->indices.end(), {0, 1, side * (side - 1)}); // Far apart in the list.
    const Image image = painted([&](const Painter& painter) { painter.mesh(mesh); });
    for (int y = 0; y < 99; ++y)
        EXPECT_EQ(at(image, 70, y), curve_colour(y < 50 ? 0 : 1)) << y;
}

TEST(Painting, TextSurvivesAFullGlyphAtlas) {
    const auto word = [](const Painter& painter) { painter.text({5, 5}, anchor::top_left, "Korvel"); };
    const Image crowded = painted([&](const Painter& painter) {
        for (float size = 40; size < 80; ++size)
            painter.text({99, 99}, anchor::top_left, "ABCDEFGHIJ", {.size = size});
        word(painter);
    });
    const Image alone = painted(word);
    for (int i = 0; i < 100 * 30; ++i)
        ASSERT_NEAR(at(crowded, i, 0).r, at(alone, i, 0).r, 1);
}

} // namespace
} // namespace korvel::gui

namespace korvel::gui {
namespace {

TEST(Textures, APictureLargerThanTheCardTakesIsShrunkToFitKeepingItsShape) {
    Image picture{.width = 8, .height = 4};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.pixels.push_back(Color::rgb(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0));
    const Image shrunk = shrink_to_fit(picture, 4);
    EXPECT_EQ(shrunk.width, 4);
    EXPECT_EQ(shrunk.height, 2);
    EXPECT_EQ(shrunk.pixels[0], Color::rgb(1, 1, 0));
    EXPECT_EQ(shrunk.pixels[3 + 4], Color::rgb(7, 3, 0));
    EXPECT_EQ(shrink_to_fit(picture, 8).pixels, picture.pixels);
}

} // namespace
} // namespace korvel::gui
