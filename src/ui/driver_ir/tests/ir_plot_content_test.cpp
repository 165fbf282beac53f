#include "base/language.h"
#include "base/scope_exit.h"
#include "ui/driver_ir/ir_plot_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace korvel::ui {
namespace {

TEST(IrWindowPlots, MagnitudeAndPhaseReadTheFrequencyAndTheValue) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        Language language;
        gui::PlotHover hover;
        const char* magnitude;
        const char* phase;
    };
    const Case cases[] = {
        {Language::English, {{3.0, -3.54}}, "1000 Hz\n-3.5 dB", "1000 Hz\n-3.5°"},
        {Language::French, {{3.0, -3.54}}, "1000 Hz\n-3,5 dB", "1000 Hz\n-3,5°"},
        // The curve under the pointer is not named.
        {Language::English, {{1.5, 120.0}, "Original"}, "32 Hz\n120.0 dB", "32 Hz\n120.0°"},
        {Language::English, {{std::log10(20000.0), 0.04}}, "20000 Hz\n0.0 dB", "20000 Hz\n0.0°"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        EXPECT_EQ(ir_window_magnitude_hover(c.hover), c.magnitude);
        EXPECT_EQ(ir_window_phase_hover(c.hover), c.phase);
    }
}

TEST(IrWindowPlots, TimePointsTakeWhatTheResponseHolds) {
    const std::vector<double> samples{0.5, -1.0, 0.25, 0.125};
    const gui::SampledValues middle = ir_time_points(samples, 1, 2, 2000.0);
    ASSERT_EQ(middle.size(), 2U);
    EXPECT_EQ(middle[0], (gui::PlotPoint{0.5, -1.0}));
    EXPECT_EQ(middle[1], (gui::PlotPoint{1.0, 0.25}));
    EXPECT_EQ(ir_time_points(samples, 2, 10, 2000.0).size(), 2U);
    EXPECT_EQ(ir_time_points(samples, 4, 1, 2000.0).size(), 0U);
    EXPECT_EQ(ir_time_points(samples, 9, 1, 2000.0).size(), 0U);
}

TEST(IrWindowPlots, ImpulseLineKeepsTheSamplesOfItsTimeRange) {
    const ScopeExit english([] { set_language(Language::English); });
    std::vector<double> values(10);
    std::iota(values.begin(), values.end(), 0.0);
    const Samples ir(values);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double fs = 1000.0; // A sample each millisecond, whose value is its index.
    struct Case {
        const Samples* ir;
        double fs;
        double start_ms;
        double stop_ms;
        std::optional<std::pair<std::size_t, std::size_t>> samples; ///< The first and the last drawn.
    };
    const Samples none;
    const Case cases[] = {
        {&ir, fs, 0.0, 5.0, std::pair(0U, 4U)},     {&ir, fs, 2.5, 4.999, std::pair(2U, 3U)}, // Both ends rounded down.
        {&ir, fs, 5.0, 2.0, std::nullopt},          {&ir, fs, 3.0, 3.0, std::nullopt},
        {&ir, fs, 4.0, 100.0, std::pair(4U, 9U)}, // Past the end, it stops at the last sample.
        {&ir, fs, 10.0, 20.0, std::nullopt},        {&ir, fs, -3.0, 2.0, std::pair(0U, 1U)},
        {&ir, fs, nan, 2.0, std::pair(0U, 1U)},     {&ir, fs, 0.0, nan, std::nullopt},
        {&ir, 4000.0, 0.0, 1.0, std::pair(0U, 3U)}, {&ir, 0.0, 0.0, 5.0, std::nullopt},
        {&ir, nan, 0.0, 5.0, std::nullopt},         {&none, fs, 0.0, 5.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<GraphLine> line = ir_window_impulse_line(*c.ir, c.fs, c.start_ms, c.stop_ms);
        ASSERT_EQ(line.has_value(), c.samples.has_value()) << c.start_ms << " to " << c.stop_ms << " at " << c.fs;
        if (!line)
            continue;
        const auto [first, last] = *c.samples;
        ASSERT_EQ(line->points->size(), last - first + 1) << c.start_ms << " to " << c.stop_ms;
        for (std::size_t i = first; i <= last; ++i)
            EXPECT_EQ((*line->points)[i - first], (gui::PlotPoint{double(i) * 1000.0 / c.fs, double(i)}));
        EXPECT_EQ(line->look.name, "Impulse Response");
        EXPECT_EQ(line->look.width, 1.5f);
        EXPECT_FALSE(line->look.color);
    }
    set_language(Language::French);
    EXPECT_EQ(ir_window_impulse_line(ir, fs, 0.0, 5.0)->look.name, "Réponse impulsionnelle");
}

} // namespace
} // namespace korvel::ui
