#include "engine/analysis/tests/support/noise_maps.h"
#include "ui/spectrogram/waterfall_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::ui {
namespace {

using project::WfDisplay;

/// The corners of a mesh's triangles, one after the other.
std::vector<gui::Vec2> corners_of(const gui::MeshPart& mesh) {
    std::vector<gui::Vec2> corners;
    for (const std::uint32_t index : mesh.indices())
        corners.push_back(index < mesh.vertices().size() ? mesh.vertices()[index].position
                                                         : gui::Vec2{std::nanf(""), std::nanf("")});
    return corners;
}

/// What a layer must be: a mesh through the corners of its triangles, or a slice's line through these points.
struct Expected {
    enum class Kind { Mesh, Line } kind;
    std::vector<gui::Vec2> points;
};

/// Two triangles for each pair of neighbours along two lines of points: (a0, b0, b1), (a0, b1, a1) and so on.
void add_band(std::vector<gui::Vec2>& corners, std::span<const gui::Vec2> a, std::span<const gui::Vec2> b) {
    for (std::size_t j = 0; j + 1 < a.size(); ++j)
        corners.insert(corners.end(), {a[j], b[j], b[j + 1], a[j], b[j + 1], a[j + 1]});
}

/// The layers as the drawing order gives them: strips from the back, each followed by its slices from the back, the
/// rows of each from the back; in slices only, a curtain down to the floor before each line; in the surface only, one
/// mesh of every strip in that order.
std::vector<Expected> expected_layers(const engine::WaterfallGrid& grid, const WaterfallProjection& projection,
                                      WfDisplay display, std::size_t requested_slices) {
    const bool strips_descending = projection.sin_yaw() * projection.cos_pitch() >= 0;
    const bool rows_descending = projection.cos_yaw() * projection.cos_pitch() >= 0;
    const auto grid_t = [](std::size_t index, std::size_t count) {
        return static_cast<double>(index) / static_cast<double>(count - 1) - 0.5;
    };
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < grid.rows; ++r)
        rows.push_back(rows_descending ? grid.rows - 1 - r : r);
    const auto column_points = [&](std::size_t c) {
        std::vector<gui::Vec2> points;
        for (const std::size_t r : rows)
            points.push_back(projection.to_screen({grid_t(c, grid.cols), grid_t(r, grid.rows),
                                                   engine::waterfall_height * grid.values[r * grid.cols + c]}));
        return points;
    };
    const std::size_t strips = grid.cols - 1;
    const std::size_t slices = waterfall_slice_count(requested_slices, projection);
    std::vector<Expected> layers;
    Expected surface{Expected::Kind::Mesh, {}};
    for (std::size_t s = 0; s < strips; ++s) {
        const std::size_t strip = strips_descending ? strips - 1 - s : s;
        if (display != WfDisplay::Slices) {
            Expected mesh{Expected::Kind::Mesh, {}};
            add_band(mesh.points, column_points(strip), column_points(strip + 1));
            if (display == WfDisplay::Surface) {
                surface.points.insert(surface.points.end(), mesh.points.begin(), mesh.points.end());
                continue;
            }
            layers.push_back(mesh);
        }
        std::vector<double> times;
        for (std::size_t k = 0; k < slices; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(slices - 1) - 0.5;
            if (std::min(static_cast<std::size_t>((t + 0.5) * static_cast<double>(strips)), strips - 1) == strip)
                times.push_back(t);
        }
        if (strips_descending)
            std::ranges::reverse(times);
        for (const double t : times) {
            Expected line{Expected::Kind::Line, {}};
            std::vector<gui::Vec2> floor;
            for (const std::size_t r : rows) {
                const double f = grid_t(r, grid.rows);
                line.points.push_back(
                    projection.to_screen({t, f, engine::waterfall_height * engine::sample_waterfall_grid(grid, t, f)}));
                floor.push_back(projection.to_screen({t, f, 0.0}));
            }
            if (display == WfDisplay::Slices) {
                Expected curtain{Expected::Kind::Mesh, {}};
                add_band(curtain.points, line.points, floor);
                layers.push_back(curtain);
            }
            layers.push_back(line);
        }
    }
    if (display == WfDisplay::Surface)
        layers.push_back(surface);
    return layers;
}

TEST(WaterfallScene, LaysStripsAndSlicesFromTheBack) {
    const auto data = std::make_shared<engine::SpectrogramData>(engine::fixtures::noise_map(40, 30, 3));
    const engine::WaterfallGrid grid = engine::build_waterfall_grid(
        {.data = data, .cols = 7, .rows = 5, .shown_time_start = 0.0, .shown_time_end = 100.0});
    // Seen from each quarter, so that strips and rows run both ways.
    for (const float yaw : {-1.1519170F, 0.5F, 2.0F, -2.5F})
        for (const WfDisplay display : {WfDisplay::SurfaceSlices, WfDisplay::Surface, WfDisplay::Slices}) {
            const WaterfallProjection projection({.yaw = yaw}, {{0, 0}, {400, 300}});
            const WaterfallScene scene = build_waterfall_scene(grid, projection, {.display = display, .slices = 9});
            const std::vector<Expected> expected = expected_layers(grid, projection, display, 9);
            ASSERT_EQ(scene.layers.size(), expected.size()) << yaw;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (expected[i].kind == Expected::Kind::Line) {
                    const auto* line = std::get_if<WaterfallScene::Polyline>(&scene.layers[i]);
                    ASSERT_NE(line, nullptr) << yaw << " " << i;
                    EXPECT_EQ(line->points, expected[i].points) << yaw << " " << i;
                    continue;
                }
                const auto* mesh = std::get_if<gui::MeshPart>(&scene.layers[i]);
                ASSERT_NE(mesh, nullptr) << yaw << " " << i;
                EXPECT_EQ(corners_of(*mesh), expected[i].points) << yaw << " " << i;
                // A strip sees the vertices of its own two columns only.
                if (display == WfDisplay::SurfaceSlices && i == 0) {
                    EXPECT_EQ(mesh->vertices().size(), 2 * grid.rows) << yaw;
                }
            }
        }
}

TEST(WaterfallLabels, AnAxisTitleMovesOutwardUntilItCoversNoTickLabel) {
    const std::vector<gui::Rect> ticks{{{90, 100}, {110, 114}}, {{140, 120}, {160, 134}}};
    // Pushed down-left, away from an axis that slopes down to the right, past the tick it fell on.
    const gui::Rect moved = clear_of_ticks({{70, 105}, {130, 121}}, {-1, 1}, ticks);
    EXPECT_GT(moved.top(), 105);
    EXPECT_LT(moved.left(), 70);
    for (const gui::Rect& tick : ticks)
        EXPECT_FALSE(tick.expanded(1).intersects(moved));
    EXPECT_NEAR(moved.left() - 70, -(moved.top() - 105), 1e-3);
    // One already clear stays where it is.
    const gui::Rect clear{{70, 140}, {130, 156}};
    EXPECT_EQ(clear_of_ticks(clear, {0, 1}, ticks), clear);
}

} // namespace
} // namespace korvel::ui
