#include "base/language.h"
#include "base/scope_exit.h"
#include "ui/spectrogram/spectrogram_layer.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel::ui {
namespace {

using Points = std::vector<gui::PlotPoint>;

std::vector<Points> line_points(const std::vector<GraphLine>& lines) {
    std::vector<Points> points;
    for (const GraphLine& line : lines) {
        Points& each = points.emplace_back();
        for (std::size_t i = 0; i < line.points->size(); ++i)
            each.push_back((*line.points)[i]);
    }
    return points;
}

TEST(SpectrogramLayer, GroupDelayKeepsThePositiveFrequenciesInTheirOrderOnTheFrequencyAxis) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const dsp::Curve curve{{0.0, 1.0}, {100.0, 4.0}, {-5.0, 2.0}, {nan, 3.0}, {1000.0, 5.0}, {10.0, 6.0}};
    // Swapping the orientation swaps the coordinates, not the values.
    EXPECT_EQ(group_delay_points(curve, true), (Points{{4.0, 2.0}, {5.0, 3.0}, {6.0, 1.0}}));
    EXPECT_EQ(group_delay_points(curve, false), (Points{{2.0, 4.0}, {3.0, 5.0}, {1.0, 6.0}}));
    EXPECT_EQ(group_delay_points({}, true), Points{});
}

TEST(SpectrogramLayer, GroupDelayLinesNeedTwoPointsAndNameTheFirstOnly) {
    const ScopeExit english([] { set_language(Language::English); });
    const dsp::Curve none_positive{{0.0, 1.0}, {-10.0, 2.0}};
    const dsp::Curve one_positive{{0.0, 1.0}, {100.0, 2.0}};
    const dsp::Curve low{{10.0, 3.0}, {100.0, 2.0}};
    const dsp::Curve high{{1000.0, 1.0}, {0.0, 7.0}, {10000.0, 0.5}};
    const gui::Color grey = gui::Color::rgb(140, 140, 140);
    struct Case {
        std::vector<std::span<const dsp::CurvePoint>> pieces;
        bool frequency_vertical;
        std::vector<Points> lines;
    };
    const Case cases[] = {
        {{}, true, {}},
        {{none_positive}, true, {}},
        {{one_positive}, false, {}},
        {{low}, true, {{{3.0, 1.0}, {2.0, 2.0}}}},
        {{low}, false, {{{1.0, 3.0}, {2.0, 2.0}}}},
        {{one_positive, low, none_positive, high}, false, {{{1.0, 3.0}, {2.0, 2.0}}, {{3.0, 1.0}, {4.0, 0.5}}}},
    };
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        for (const Case& c : cases) {
            const SpectrogramLayer layer{
                .frequency_vertical = c.frequency_vertical, .group_delay = c.pieces, .group_delay_colour = grey};
            const std::vector<GraphLine> lines = spectrogram_group_delay_lines(layer);
            EXPECT_EQ(line_points(lines), c.lines);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // One legend entry for all the pieces.
                EXPECT_EQ(lines[i].look.name, i == 0 ? tr("Group Delay", "Retard de groupe") : "");
                EXPECT_EQ(lines[i].look.color, grey);
                EXPECT_EQ(lines[i].look.width, 1.0f);
                EXPECT_EQ(lines[i].look.style, gui::LineStyle{});
            }
        }
    }
}

} // namespace
} // namespace korvel::ui
