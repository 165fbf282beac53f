#include "gui/plot/path.h"

#include <gmock/gmock.h>

#include <map>
#include <random>

namespace korvel::gui {
namespace {

using testing::ElementsAre;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<PlotPoint> thinned(const Series& series, PlotRange visible, double columns) {
    std::vector<PlotPoint> points;
    decimate_for_display(series, visible, columns, points);
    return points;
}

std::vector<PlotPoint> ramp(std::size_t count) {
    std::vector<PlotPoint> points(count);
    for (std::size_t index = 0; index < count; ++index)
        points[index] = {double(index), double(index)};
    return points;
}

std::vector<double> noise_with_spike(std::size_t count) {
    std::minstd_rand random(1);
    std::vector<double> values(count);
    for (double& value : values)
        value = double(random()) / double(random.max());
    values[count / 3] = 50;
    return values;
}

/// The lowest and highest value in each stretch of x that is `width` wide.
std::map<int, PlotRange> extremes(const Series& series, double width) {
    std::map<int, PlotRange> columns;
    for (std::size_t index = 0; index < series.size(); ++index)
        columns[int(series[index].x / width)].include(series[index].y);
    return columns;
}

std::vector<std::vector<Vec2>> stretches(const std::vector<PlotPoint>& points) {
    std::vector<std::vector<Vec2>> all;
    for_each_visible_stretch(points, PlotTransform({{0, 0}, {100, 100}}, {{0, 100}, {-100, 0}}),
                             [&](std::span<const Vec2> stretch) { all.emplace_back(stretch.begin(), stretch.end()); });
    return all;
}

TEST(Thinning, KeepsTheExtremesOfEveryColumnOfAMillionPoints) {
    const Samples values = noise_with_spike(1'000'000);
    const SampledValues sampled{.values = values, .x0 = 0.5};
    const std::vector<PlotPoint> points = thinned(sampled, {0, 1e6}, 1000);
    EXPECT_LE(points.size(), 4004u);
    EXPECT_EQ(points.front(), sampled[0]);
    EXPECT_EQ(points.back(), sampled[999'999]);
    EXPECT_EQ(extremes(points, 1000), extremes(sampled, 1000));
}

TEST(Thinning, AKeptCurveShowsItsSpikeAtEveryScale) {
    const Samples values = noise_with_spike(100'000);
    const auto curve = std::make_shared<const PlotCurve>(values, SampledValues{values});
    for (const double half_span : {50'000.0, 10.0, 2000.0, 9000.0, 50'000.0, 1e9}) {
        const PlotRange visible{33'333 - half_span, 33'333 + half_span};
        const std::vector<PlotPoint> points = thinned(curve, visible, 300);
        EXPECT_LE(points.size(), 2412u);
        EXPECT_THAT(points, testing::Contains(PlotPoint{33'333, 50}));
        EXPECT_LE(points.front().x, std::max(visible.min, 0.0));
        EXPECT_GE(points.back().x, std::min(visible.max, 99'999.0));
    }
}

TEST(Thinning, CutsToTheVisibleRangeInAnyOrder) {
    std::vector<PlotPoint> points = ramp(10'000);
    std::ranges::reverse(points);
    const auto kept = std::make_shared<const PlotCurve>(points);
    for (const Series& series : {Series(points), Series(kept)})
        EXPECT_THAT(
            thinned(series, {99.5, 100.5}, 300),
            ElementsAre(points.front(), PlotPoint{101, 101}, PlotPoint{100, 100}, PlotPoint{99, 99}, points.back()));
}

TEST(Thinning, KeepsOnlyGapsThatCanBeSeen) {
    const auto gaps = [](std::size_t count, std::size_t missing) {
        std::vector<PlotPoint> points = ramp(count);
        std::fill_n(points.begin() + 100, missing, PlotPoint{nan, nan});
        return std::ranges::count(thinned(points, {0, double(count)}, 300), false, &PlotPoint::finite);
    };
    EXPECT_EQ(gaps(500, 1), 1); // Not thinned at all.
    EXPECT_EQ(gaps(10'000, 1), 0);
    EXPECT_EQ(gaps(10'000, 500), 1);
}

TEST(Clipping, KeepsTheSlopeOfALineToAFarPoint) {
    EXPECT_THAT(stretches({{50, -50}, {2e18, -1e18}}), ElementsAre(ElementsAre(Vec2{50, 50}, Vec2{104, 77})));
    EXPECT_THAT(stretches({{-1e9, -20}, {1e9, -20}}), ElementsAre(ElementsAre(Vec2{-4, 20}, Vec2{104, 20})));
    EXPECT_THAT(stretches({{-50, -20}, {20, 50}}), ElementsAre());
}

TEST(Clipping, BreaksAtGapsAndWhereTheLineLeavesTheFrame) {
    EXPECT_THAT(stretches({{0, -10}, {10, -10}, {20, nan}, {30, -10}, {30, 500}, {40, 500}, {40, -10}}),
                ElementsAre(ElementsAre(Vec2{0, 10}, Vec2{10, 10}), ElementsAre(Vec2{30, 10}, Vec2{30, -4}),
                            ElementsAre(Vec2{40, -4}, Vec2{40, 10})));
}

TEST(Paths, LoseStraightPointsButNoCorner) {
    std::vector<Vec2> path{{0, 0}, {1, 1}, {2, 2.05f}, {3, 3}, {3, 9}, {3, 1}, {4, 1}, {5, 1}, {4.5f, 1}};
    drop_collinear(path, 0.1f);
    EXPECT_THAT(path, ElementsAre(Vec2{0, 0}, Vec2{3, 3}, Vec2{3, 9}, Vec2{3, 1}, Vec2{5, 1}, Vec2{4.5f, 1}));
}

TEST(Paths, WhatScribblesWithinAPixelBecomesABar) {
    const Vec2 path[] = {{0.5f, 50}, {1.2f, 50.1f}, {1.5f, 49.9f}, {1.8f, 50.1f}, // All but flat.
                         {2.1f, 50}, {2.3f, 10},    {2.6f, 90},    {2.9f, 40},    // Down, up and down.
                         {3.2f, 45}, {3.5f, 60},    {3.8f, 50},                   // Joined to that.
                         {4.2f, 50}, {4.5f, 20},    {4.8f, 50}};
    std::vector<std::vector<Vec2>> lines;
    std::vector<Vec2> bars;
    merge_columns(path, 1, &bars, [&](std::vector<Vec2>& line) { lines.push_back(line); });
    EXPECT_THAT(lines, ElementsAre(ElementsAre(Vec2{0.5f, 50}, Vec2{1.5f, 50}, Vec2{2.1f, 50})));
    EXPECT_THAT(bars, ElementsAre(Vec2{2.1f, 10}, Vec2{2.1f, 90}, Vec2{3.2f, 40}, Vec2{3.2f, 60}, Vec2{4.2f, 20},
                                  Vec2{4.2f, 50}));

    // Without bars the line keeps every extreme itself.
    merge_columns(path, 1, nullptr, [&](std::vector<Vec2>& line) { lines = {line}; });
    EXPECT_THAT(lines[0], testing::IsSupersetOf({Vec2{2.3f, 10}, Vec2{2.6f, 90}, Vec2{3.5f, 60}, Vec2{4.5f, 20}}));
}

TEST(Paths, DashesRunOnAroundCorners) {
    const Vec2 path[] = {{0, 0}, {4, 0}, {4, 30}};
    std::vector<std::vector<Vec2>> dashes;
    for_each_dash(path, dashed(10), 1,
                  [&](std::span<const Vec2> dash) { dashes.emplace_back(dash.begin(), dash.end()); });
    ASSERT_EQ(dashes.size(), 3u);
    EXPECT_THAT(dashes[0], ElementsAre(Vec2{0, 0}, Vec2{4, 0}, Vec2{4, 6}));
    EXPECT_NEAR((dashes[1].back() - dashes[1].front()).length(), 10, 1e-4);
}

} // namespace
} // namespace korvel::gui
