#include "dsp/design/target_curve.h"

#include "dsp/design/target_curve_file.h"
#include "dsp/design/tests/support/design_fixtures.h"

#include <gtest/gtest.h>

namespace korvel::dsp::design_fixtures {
namespace {

TEST(TargetCurve, PassesThroughItsPointsAndAddsItsFilters) {
    TargetCurveConfig config{.filters = {peak(1000.0, 3.0, 8.0), all_pass(200.0)}};
    set_harman_target_points(config);
    const std::vector<double> levels_db = target_curve_db_at(config, std::vector{10.0, 50.0, 1000.0, 20000.0}, fs);
    EXPECT_NEAR(levels_db[0], 6.06, 0.01);
    EXPECT_NEAR(levels_db[1], 5.0, 0.001);
    EXPECT_NEAR(levels_db[2], 2.5, 0.001);
    EXPECT_NEAR(levels_db[3], -5.0, 0.001);
    EXPECT_NEAR(target_points_db_at(config, std::vector{50.0})[0], 5.0, 0.001);
    EXPECT_EQ(target_points_db_at({.points = {{100.0, 5.0}}}, std::vector{100.0})[0], 0.0);
}

TEST(TargetCurve, EditingKeepsThePointsSorted) {
    TargetCurveConfig config;
    EXPECT_EQ(new_target_point(config), (CurvePoint{632.0, 0.0}));
    set_harman_target_points(config);
    EXPECT_EQ(new_target_point(config).freq_hz, 4472.0);
    EXPECT_EQ(insert_target_point(config, 200.0, 1.0), 3);
    EXPECT_EQ(move_target_point(config, 0, 5000.0, 1.0), 4);
    EXPECT_EQ(move_target_point(config, 9, 1.0, 1.0), 9);
    EXPECT_TRUE(target_points_sorted(config));
    config.points[2].freq_hz = NAN;
    EXPECT_FALSE(target_points_sorted(config));
}

TEST(TargetCurve, FiltersTurnThePhaseDownToZero) {
    const std::pair<IIRFilter, double> at_zero_hz[] = {
        {high_pass(FilterType::LinkwitzRiley, 100.0, 4), 360.0},
        {low_pass(FilterType::Butterworth, 100.0, 3), 270.0},
        {all_pass(100.0), 360.0},
        {{.filter_type = FilterType::Allpass1, .freq = 100.0}, 180.0},
        {peak(100.0, 6.0, 1.0), 0.0},
    };
    for (const auto& [filter, start_deg] : at_zero_hz) {
        const TargetCurveConfig config{.filters = {filter}};
        const std::vector<double> phases_deg = target_phase_deg_at(config, std::vector{0.0, 100.0, 1e8});
        EXPECT_NEAR(phases_deg[0], start_deg, 1e-3);
        EXPECT_NEAR(phases_deg[1], start_deg / 2.0, 1e-3);
        EXPECT_NEAR(phases_deg[2], 0.0, 1e-3);
        EXPECT_EQ(target_is_neutral(config), start_deg == 0.0);
    }
}

TEST(TargetCurveFile, WritesWhatItReads) {
    const std::string text = "# Korvel target curve\n# Frequency (Hz)\tGain (dB)\n20.00\t0.00\n1000.00\t-2.50\n"
                             "# Filters added to the curve of the points\n"
                             "#filter type=butterworth pass=high freq=45 order=2 enabled=no\n"
                             "#filter type=peak freq=2500 gain=-2.5 q=1.4\n"
                             "#filter type=asym-low-shelf freq=60 q=0.9 freq2=30 q2=0.707\n";
    TargetCurveFile file = parse_target_curve_file(text).value();
    file.filters.push_back(all_pass(100.0));
    EXPECT_EQ(format_target_curve_body(file.points, file.filters), text);
    EXPECT_EQ(format_phase_target_body({}, {{all_pass(100.0)}}),
              "# Korvel phase target\n# Frequency (Hz)\tPhase (deg)\n");
}

TEST(TargetCurveFile, SkipsBadPointsAndSortsTheRest) {
    EXPECT_EQ(parse_target_points("3000 -2,5 x\r\n1000,5 3\n 20, 0\n20\n0 5\n-20 5\n# 20 5\ninf 1\n50 nan\n,5\n"
                                  "1e308 1\n40 1e308\n2e6 0\n60 -100001"),
              (Curve{{20.0, 0.0}, {1000.0, 5.0}, {3000.0, -2.5}}));
    EXPECT_EQ(parse_target_curve_file("#filter type=peak freq=100\n20 0").error().count, 1);
    EXPECT_EQ(parse_target_curve_file("words").error().count, 0);
    EXPECT_EQ(parse_target_curve_file("#filter type=peak freq=100").value().points, TargetCurveConfig{}.points);
}

TEST(TargetCurveFile, ReadsFilterLinesLeniently) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"# FILTER Type=Peak FREQ=1000 GAIN=-2,5 Q=2 q=0 q=-1 x", "#filter type=peak freq=1000 gain=-2.5 q=2"},
        {"#filter type=linkwitz-riley pass=hp freq=100 order=3",
         "#filter type=linkwitz-riley pass=high freq=100 order=4"},
        {"#filter type=bessel freq=1e2 order=40 order=0.4", "#filter type=bessel pass=low freq=100 order=32"},
        {"#filter type=peak freq=100 freq=0", ""},
        {"#filter type=peak type=notch freq=100", ""},
        {"#filters type=peak freq=100", ""},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<IIRFilter> filter = parse_target_filter_line(line);
        EXPECT_EQ(filter ? format_target_filter_line(*filter).value() : "", expected);
    }
}

} // namespace
} // namespace korvel::dsp::design_fixtures
