#include "gui/plot/axis.h"

#include "base/language.h"
#include "base/scope_exit.h"

#include <gmock/gmock.h>

namespace korvel::gui {
namespace {

using testing::ElementsAre;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> labels(const Axis& axis, PlotRange range, float length) {
    std::vector<std::string> texts;
    for (const Tick& tick : axis_ticks(axis, range, length, [](std::string_view) { return 32.0f; }))
        if (!tick.label.empty())
            texts.push_back(tick.label);
    return texts;
}

TEST(LogGrid, MarksDecadesMultiplesAndTenths) {
    const auto decade = log_axis_grid_marks(2, 3);
    ASSERT_EQ(decade.size(), 91u);
    EXPECT_EQ(decade.front(), (GridMark{2, 1}));
    EXPECT_EQ(decade.back(), (GridMark{3, 1}));

    const auto marks = log_axis_grid_marks(1.3, 1.5);
    ASSERT_EQ(marks.size(), 12u);
    for (std::size_t index = 0; index < marks.size(); ++index) {
        EXPECT_NEAR(std::pow(10, marks[index].value), 20.0 + double(index), 1e-9);
        EXPECT_EQ(marks[index].step, index % 10 == 0 ? 0.1 : 0.01);
    }
}

TEST(LogGrid, SurvivesAnyRange) {
    EXPECT_EQ(log_axis_grid_marks(-1e300, 1e300).size(), 41u * 90);
    EXPECT_TRUE(log_axis_grid_marks(3, 2).empty());
    EXPECT_TRUE(log_axis_grid_marks(nan, nan).empty());
}

TEST(LinearGrid, TakesAboutSixRoundSteps) {
    const auto marks = nice_step_grid(-60, 0);
    EXPECT_THAT(marks, ElementsAre(GridMark{-60, 10}, GridMark{-50, 50}, GridMark{-40, 10}, GridMark{-30, 10},
                                   GridMark{-20, 10}, GridMark{-10, 10}));
    EXPECT_EQ(nice_step_grid(0, -60), marks);
    EXPECT_DOUBLE_EQ(nice_step_grid(0, 1)[1].step, 0.2);
    EXPECT_TRUE(nice_step_grid(0, 0).empty());
    EXPECT_TRUE(nice_step_grid(nan, 1).empty());
}

TEST(TickLabels, NameFrequenciesAndPercentages) {
    const std::pair<double, const char*> frequencies[] = {{19.95, "20"},  {500, "500"},    {999.6, "1k"},
                                                          {3162, "3k"},   {20'000, "20k"}, {1e6, "1.0 M"},
                                                          {1500, "1.5k"}, {2.5, "2.5"},    {0.2, "0.2"}};
    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ(format_log_axis_tick(std::log10(hz)), text);

    const std::pair<double, const char*> percentages[] = {
        {100, "100%"},   {1, "1%"},     {0.5, "0.5%"},  {0.1, "0.1%"}, {0.05, "0.05%"}, {0.01, "0.01%"},
        {1e-3, "1e-3%"}, {200, "2e2%"}, {1000, "1e3%"}, {1.5, "1.5%"}, {nan, "NaN%"}};
    for (const auto& [percent, text] : percentages)
        EXPECT_EQ(format_percent_log_tick(std::log10(percent)), text);
}

TEST(TickLabels, ThinOutEvenlyWithTheRoom) {
    const PlotRange audio{1, std::log10(24'000)};
    EXPECT_THAT(labels(frequency_axis(), audio, 500),
                ElementsAre("10", "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"));
    EXPECT_THAT(labels(frequency_axis(), audio, 200), ElementsAre("10", "100", "1k", "10k"));
    EXPECT_THAT(labels(frequency_axis(), {3, std::log10(1350)}, 500), ElementsAre("1k", "1.1k", "1.2k", "1.3k"));
    EXPECT_THAT(labels(value_axis(""), {-61, 5}, 120), ElementsAre("-60", "-40", "-20", "0"));
    EXPECT_THAT(labels(value_axis(""), {-0.11, 0.21}, 120), ElementsAre("-0.1", "0", "0.1", "0.2"));
    EXPECT_EQ(format_linear_tick(0.75, 0.25), "0.75");
}

TEST(TickLabels, TakeTheDecimalMarkOfTheLanguage) {
    const struct {
        const char* english;
        const char* french;
        std::function<std::string()> label;
    } cases[] = {
        {"-0.2", "-0,2", [] { return format_linear_tick(-0.2, 0.1); }},
        {"1.25", "1,25", [] { return format_linear_tick(1.25, 0.05); }},
        {"-60", "-60", [] { return format_linear_tick(-60, 10); }},
        {"1.5k", "1,5k", [] { return format_log_axis_tick(std::log10(1500)); }},
        {"1.0 M", "1,0 M", [] { return format_log_axis_tick(6); }},
        {"0.05%", "0,05%", [] { return format_percent_log_tick(std::log10(0.05)); }},
    };
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [in_english, in_french, label] : cases) {
        set_language(Language::English);
        EXPECT_EQ(label(), in_english);
        set_language(Language::French);
        EXPECT_EQ(label(), in_french);
    }
    EXPECT_THAT(labels(value_axis(""), {-0.11, 0.21}, 120), ElementsAre("-0,1", "0", "0,1", "0,2"));
}

} // namespace
} // namespace korvel::gui
