#include "base/language.h"
#include "dsp/design/correction_stages.h"
#include "ui/graphs/model/phase_processing.h"
#include "ui/graphs/tests/graph_fixture.h"

namespace korvel::ui {
namespace {

using enum engine::CurveKind;
using project::DisplayMode;
using testing::ElementsAre;

using FrequencyGraphs = GraphFixture;

TEST_F(FrequencyGraphs, MagnitudeRangeFollowsTheDisplayMode) {
    EXPECT_THAT(magnitude_plot_lines(sources).automatic_y, Spans(-110, -45));
    sources.mode = DisplayMode::IirFilters;
    EXPECT_THAT(magnitude_plot_lines(sources).automatic_y, Spans(-5, 10));

    // Neither the null nor the point beyond the axis counts.
    add(Driver, "A", {.resp_pts = {{20, 0}, {100, dsp::db_to_amplitude(-30)}, {1000, 10}, {30'000, 1000}}});
    EXPECT_THAT(magnitude_plot_lines(sources).automatic_y, Spans(-45, 30));
    project.speakers[0].has_lp_filter = true;
    EXPECT_THAT(magnitude_plot_lines(sources).automatic_y, Spans(-45, 30));
    sources.mode = DisplayMode::FirIirFilters;
    EXPECT_THAT(magnitude_plot_lines(sources).automatic_y, Spans(-100, 30));
}

TEST_F(FrequencyGraphs, ADriverWithoutCurvesLeavesTheAxesAndThePointerReadOut) {
    add(Driver, "Driver 1");
    const Graph graph = magnitude_plot_lines(sources);
    EXPECT_TRUE(graph.lines.empty());
    EXPECT_THAT(graph.automatic_y, Spans(-110, -45));
    // Away from any line the cross-hair reads the pointer itself, under a nameless first line.
    EXPECT_EQ(graph.readout({{gui::frequency_axis_x(40.22), -102.76}}), "\n40.22 Hz\n-102.76 dB");
}

TEST_F(FrequencyGraphs, TheFirViewSaysWhyItHasNoFirToShow) {
    sources.mode = DisplayMode::FirFilters;
    add(Driver, "FIR Filter 1 - delay ~5.79 ms (1.97 m)");
    project.speakers[0].measurements.emplace_back().raw_spk_ir = impulse(64, 0);
    EXPECT_THAT(build_graph(project::GraphType::Frequency, sources).empty_text,
                testing::StartsWith("No FIR to show: no driver has a FIR low-pass, high-pass or correction"));
    project.mode = project::RoomCalibration{};
    EXPECT_EQ(build_graph(project::GraphType::Impulse, sources).empty_text,
              "No FIR to show: the global FIR correction is off.");

    add(GlobalFilter, "Global FIR - delay ~5.33 ms (1.81 m)", {.resp_pts = levels(0, -3, 0)});
    EXPECT_EQ(build_graph(project::GraphType::Frequency, sources).empty_text, "");
}

/// A mark over the whole height (a room mode, the Schroeder frequency) has a frequency and no level or phase: over it,
/// the read-out gives its name and frequency, not the pointer's height.
TEST_F(FrequencyGraphs, AMarkReadsItsFrequencyAlone) {
    add(Driver, "Driver 1", {.resp_pts = levels(80, 80, 80)});
    const gui::PlotHover over_mark{{gui::frequency_axis_x(24.63), 4.96}, "Room modes", std::nullopt, true};
    EXPECT_EQ(magnitude_plot_lines(sources).readout(over_mark), "Room modes\n24.63 Hz");
    EXPECT_EQ(phase_plot_lines(sources).readout(over_mark), "Room modes\n25 Hz");
    sources.detached = true;
    EXPECT_EQ(magnitude_plot_lines(sources).readout(over_mark), "Room modes\n24.6 Hz");
}

TEST_F(FrequencyGraphs, DirectivityIndexIsDrawnLowAndReadBack) {
    add(Sum, "Sum", {.resp_pts = levels(80, 80, 80)});
    add(DirectivityIndex, "DI", {.resp_pts = at_decades(0, 6, 200)});
    add(ListeningWindow, "LW", {.resp_pts = levels(80, 85, 80)});
    const Graph graph = magnitude_plot_lines(sources);
    EXPECT_THAT(names(graph), ElementsAre("DI", "LW", "Sum"));
    EXPECT_THAT(graph.automatic_y, Spans(25, 90));
    EXPECT_THAT(values(graph.lines[0]), Near({35, 41, 235}));
    EXPECT_EQ(read(graph, 0, 1), "Directivity Index\nFreq: 1000 Hz\nDI: 6.0 dB");
    EXPECT_EQ(read(graph, 1, 1), "Listening Window\n1000.00 Hz\n85.00 dB");
    EXPECT_EQ(graph.lines[1].look.style, gui::dashed(10));
    EXPECT_EQ(graph.lines[2].look.color, gui::white);
    sources.detached = true;
    EXPECT_EQ(read(graph, 1, 1), "1000.0 Hz\n85.0 dB");
}

TEST_F(FrequencyGraphs, DriversNamedLikeOtherCurvesDrawLikeAnyDriver) {
    project.show_sum = false;
    add(Driver, "");
    add(Driver, "Sum", {.resp_pts = levels(1, 2, 3)});
    add(Driver, "DI", {.resp_pts = levels(4, 5, 6)});
    add(Sum, "Sum", {.resp_pts = levels(90, 90, 90)});
    const Graph graph = magnitude_plot_lines(sources);
    ASSERT_THAT(names(graph), ElementsAre("Sum", "DI"));
    EXPECT_EQ(graph.lines[0].look.color, gui::curve_colour(1));
    EXPECT_EQ(read(graph, 1, 1), "DI\n1000.00 Hz\n5.00 dB");
    EXPECT_THAT(graph.automatic_y, Spans(-54, 11));
}

TEST_F(FrequencyGraphs, LevelsAreSplOnlyWhenEveryMeasuredDriverIsCalibrated) {
    add(Driver, "A");
    add(Driver, "B");
    for (project::Driver& driver : project.speakers) {
        driver.measurements[0].raw_spk_ir = {1.0};
        driver.measurements[0].ir_captured_via_software = true;
    }
    project.speakers[0].spl_calibration.emplace().enabled = true;
    EXPECT_EQ(magnitude_plot_lines(sources).y_axis.title, "Magnitude [dB]");
    project.speakers[1].enabled = false;
    EXPECT_EQ(magnitude_plot_lines(sources).y_axis.title, "Magnitude [dB SPL]");
    sources.mode = DisplayMode::FirFilters;
    EXPECT_EQ(magnitude_plot_lines(sources).y_axis.title, "Magnitude [dB]");
}

TEST_F(FrequencyGraphs, TheFocusedWindowAddsItsRawResponseAndTarget) {
    add(Driver, "A");
    add(Driver, "B");
    project::Driver& driver = project.speakers[1];
    driver.measurements[0].raw_magnitude = totals.sum_resp_pts = levels(0, 0, 0);
    driver.has_corr_filter = driver.cor.mag_enabled = project.global_iir.enabled = true;
    driver.corr_display = std::make_shared<dsp::CorrectionStages>(dsp::MagnitudeStage{.overlay = {{100, 3}}});
    targets.global_auto_eq_target_pts = at_decades(0, 0, 0);
    state.windows.corr_wins_open[1] = state.windows.global_iir_win_open = true;
    const auto shown = [&] { return names(magnitude_plot_lines(sources)); };
    EXPECT_THAT(shown(), ElementsAre());

    view.focused_filter_window = {app::FilterWindowKind::Correction, 1};
    EXPECT_THAT(shown(), ElementsAre("B (raw)", "Correction Target 2"));
    state.settings.display_horizontal_angle = 30;
    EXPECT_THAT(shown(), ElementsAre("Correction Target 2"));

    view.focused_filter_window = {app::FilterWindowKind::GlobalIir};
    EXPECT_THAT(shown(), ElementsAre("Sum (raw)"));
    project.iir_filter_tab = project::auto_eq_tab;
    EXPECT_THAT(shown(), ElementsAre("Sum (raw)", "IIR Target"));

    view.focused_filter_window.reset();
    view.focused_target_window = {app::TargetCurveKind::GlobalAutoEq};
    state.windows.target_curve_windows.global_auto_eq_open = true;
    EXPECT_THAT(shown(), ElementsAre("IIR Target"));
    sources.mode = DisplayMode::IirFilters;
    EXPECT_THAT(shown(), ElementsAre());
}

TEST_F(FrequencyGraphs, CurvesAreConvertedOnceAndAgainWhenAnInputChanges) {
    add(Driver, "A", {.resp_pts = levels(1, 2, 3)});
    const auto next_frame = [&] {
        cache.end_frame();
        return magnitude_plot_lines(sources).lines.at(0).points;
    };
    const std::weak_ptr first = next_frame();
    EXPECT_EQ(next_frame(), first.lock());
    state.settings.freq_axis_min_hz = 500;
    EXPECT_EQ(next_frame()->size(), 2u);
    sources.curves.slots[0].resp_pts = levels(1, 2, 7);
    EXPECT_THAT(next_frame()->bounds().y, Spans(2, 7));
    EXPECT_TRUE(first.expired());
}

TEST_F(FrequencyGraphs, GroupDelayIsInMillisecondsAndAlwaysShowsZero) {
    EXPECT_FALSE(group_delay_plot_lines(sources).automatic_y.valid());
    add(Driver, "A", {.gd_pts = at_decades(0.005, 0.001, 0.002)});
    const Graph graph = group_delay_plot_lines(sources);
    EXPECT_THAT(graph.automatic_y, Spans(-0.61, 5.51));
    EXPECT_EQ(read(graph, 0, 1), "A\n1000.00 Hz\n1.00 ms");
}

TEST_F(FrequencyGraphs, DistortionIsShownForCapturedMeasurementsUpToH7) {
    add(Driver, "Imported");
    add(Driver, "B");
    for (project::Driver& driver : project.speakers) {
        driver.measurements[0].thd_curve = at_decades(std::log10(12.34), std::log10(0.35), std::log10(0.005));
        driver.measurements[0].hd_curves.assign(8, at_decades(-1, -1, -1));
        driver.measurements[0].hd_curves[1] = {};
    }
    project.speakers[1].measurements[0].ir_captured_via_software = true;
    const Graph graph = thd_plot_lines(sources);
    EXPECT_THAT(names(graph), ElementsAre("B (THD)", "B (H2)", "B (H4)", "B (H5)", "B (H6)", "B (H7)"));
    EXPECT_EQ(graph.lines[2].look.color, gui::curve_colour(1));
    EXPECT_EQ(read(graph, 0, 0), "B (THD)\n100.00 Hz\n12%");
    EXPECT_EQ(read(graph, 0, 1), "B (THD)\n1000.00 Hz\n0.35%");
    EXPECT_EQ(read(graph, 0, 2), "B (THD)\n10000.00 Hz\n5.0e-3%");
    project.hd_display_mode = 2;
    EXPECT_EQ(thd_plot_lines(sources).title, "Harmonic Distortion (dB absolute)");
}

TEST(PhaseProcessing, WholeTurnsAreTakenInTheMiddleOfTheBand) {
    const dsp::Curve falling{{10, 0}, {500, -179}, {1500, -901}, {20'000, -4000}};
    EXPECT_EQ(whole_turn_offset(falling, gui::PlotRange{500, 2000}), -720);
    EXPECT_EQ(whole_turn_offset(falling, gui::PlotRange{500, 500.5}), 0);
    EXPECT_EQ(whole_turn_offset(falling, std::nullopt), -360);
    EXPECT_EQ(whole_turn_offset(dsp::Curve{{5000, 700}}, std::nullopt), 720);
    EXPECT_EQ(whole_turn_offset({}, std::nullopt), 0);
}

TEST_F(FrequencyGraphs, FirPhaseLosesItsOwnDelayAndWholeTurns) {
    sources.mode = DisplayMode::FirFilters;
    // A delay of 1 ms, then 20 degrees and two turns more.
    add(Driver, "A", {.ir = impulse(256, 48), .phase_pts = at_decades(-36 + 740, -360 + 740, -3600 + 740)});
    const auto drawn = [&] { return values(phase_plot_lines(sources).lines.at(0)); };
    EXPECT_THAT(drawn(), Near({704, 380, -2860}));
    project.unwrap_phase = true;
    EXPECT_THAT(drawn(), Near({-16, -340, -3580}));
    project.time_centered_phase = true;
    EXPECT_THAT(drawn(), Near({20, 20, 20}));
    project.unwrap_phase = false;
    EXPECT_THAT(drawn(), Near({20, 20, 20}));
    EXPECT_THAT(phase_plot_lines(sources).automatic_y, Spans(19, 21));
}

TEST_F(FrequencyGraphs, DriversLoseTheDelayOfTheirSumWhichIsAlignedOnAnOnlyDriver) {
    project.time_centered_phase = true;
    totals.max_delay_compensation = 1;
    add(Driver, "A", {.ir = impulse(256, 200), .phase_pts = at_decades(-36 + 10, -360 + 10, -3600 + 10)});
    add(Sum, "Sum",
        {.ir = impulse(256, 96),
         .phase_pts = at_decades(-36 + 400, -360 + 400, -3600 + 450),
         .phase_view_pts = {{2, 1}, {3, 2}}});
    Graph graph = phase_plot_lines(sources);
    EXPECT_THAT(values(graph.lines.at(0)), Near({10, 10, 10}));
    EXPECT_THAT(values(graph.lines.at(1)), Near({1, 2}));

    project.unwrap_phase = true;
    graph = phase_plot_lines(sources);
    EXPECT_EQ(graph.title, "Phase Response (unwrapped) (Drivers)");
    EXPECT_THAT(values(graph.lines.at(1)), Near({10, 10, 60}));
    EXPECT_THAT(graph.automatic_y, Spans(5, 65));
}

} // namespace
} // namespace korvel::ui
