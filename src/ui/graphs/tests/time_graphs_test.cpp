#include "ui/graphs/model/time_spans.h"
#include "ui/graphs/tests/graph_fixture.h"

#include "base/language.h"

namespace korvel::ui {
namespace {

using enum engine::CurveKind;
using project::DisplayMode;
using testing::ElementsAre;
using testing::HasSubstr;

struct TimeGraphs : GraphFixture {
    TimeGraphs() { state.settings.ir_margin_before_ms = 1; }

    std::vector<SampleSpan> spans() const {
        std::vector<SampleSpan> all;
        for (const ShownSpan& span : shown_spans(sources))
            all.push_back(span.samples);
        return all;
    }

    /// A tone at a quarter of the rate whose envelope is a bell around `centre`.
    static Samples burst(std::size_t centre, double height) {
        std::vector<double> samples(4096);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double offset = double(n) - double(centre);
            samples[n] = height * std::exp(-std::pow(offset / 200, 2)) * std::sin(dsp::pi / 2 * offset);
        }
        return samples;
    }

    /// A tone of constant level, 16 periods long, and then a peak of 1.
    static Samples ringing(double amplitude) {
        std::vector<double> samples(300);
        for (std::size_t n = 0; n < 256; ++n)
            samples[n] = amplitude * std::sin(dsp::two_pi * (double(n) + 0.5) / 16);
        samples[256] = samples[257] = 0.5;
        samples[258] = 1;
        return samples;
    }
};

TEST_F(TimeGraphs, ShowTheSignificantStretchOfAllCurvesOrOfTheSum) {
    add(Driver, "A", {.ir = impulse(2000, 100)});
    add(Driver, "B", {.ir = impulse(1200, 1000)});
    add(Sum, "Sum", {.ir = impulse(2000, 500)});
    EXPECT_THAT(spans(), ElementsAre(SampleSpan{52, 1200}, SampleSpan{52, 1200}, SampleSpan{52, 1200}));
    project.focus_on_sum_ir = true;
    project.show_sum = false;
    EXPECT_EQ(spans()[0], (SampleSpan{452, 980}));
    EXPECT_THAT(names(impulse_graph(sources)), ElementsAre("A", "B"));
    state.settings.enable_adaptive_ir_display = false;
    EXPECT_EQ(spans()[0], (SampleSpan{0, 2000}));
}

TEST_F(TimeGraphs, CurvesAreShiftedByTheirOwnDelayCompensation) {
    add(Driver, "Sum", {.ir = impulse(2000, 96)});
    add(Sum, "Sum", {.ir = impulse(2000, 400)});
    project.speakers[0].delay_compensation_ms = 1;
    totals.max_delay_compensation = 2;
    totals.global_fir_peak_index = 256;
    project.has_global_corr_filter = project.global_cor.compensate_plot_delay = project.focus_on_sum_ir = true;
    for (const Graph& graph : {impulse_graph(sources), step_graph(sources)}) {
        EXPECT_THAT(graph.lines.at(0).points->bounds().x, Spans(1, 575 / 48.0));
        EXPECT_THAT(graph.lines.at(1).points->bounds().x, Spans(0, 527 / 48.0));
        EXPECT_EQ((*graph.lines.at(1).points)[48], (gui::PlotPoint{1, 1}));
    }
}

TEST_F(TimeGraphs, FiltersAreShownOverTheirTaps) {
    add(Driver, "A", {.ir = impulse(5000, 0)});
    add(GlobalFilter, "Global", {.ir = impulse(5000, 0)});
    project.n_taps = 512;
    project.global_fir_n_taps = 4096;
    project.speakers[0].n_taps = 100;
    sources.mode = DisplayMode::IirFilters;
    EXPECT_THAT(spans(), ElementsAre(SampleSpan{0, 512}, SampleSpan{0, 512}));
    sources.mode = DisplayMode::FirIirFilters;
    project.use_indiv_taps = true;
    EXPECT_THAT(spans(), ElementsAre(SampleSpan{0, 200}, SampleSpan{0, 5000}));
}

TEST_F(TimeGraphs, StepIsTheRunningSumNormalisedAfterwards) {
    add(Driver, "A", {.ir = {2, 2, -3}});
    add(Driver, "Silent", {.ir = {0, 0, 0}});
    EXPECT_THAT(values(step_graph(sources).lines.at(0)), Near({2, 4, 1}));
    project.norm_irs = true;
    const Graph graph = step_graph(sources);
    EXPECT_THAT(values(graph.lines.at(0)), Near({0.5, 1, 0.25}));
    EXPECT_THAT(values(graph.lines.at(1)), Near({0, 0, 0}));
    EXPECT_THAT(graph.automatic_y, Spans(-0.1, 1.1));
}

TEST_F(TimeGraphs, PreRingIsReadBySlotEvenWhenNamesAreEqual) {
    add(Driver, "Twin", {.ir = ringing(0.1)});
    add(Driver, "Twin", {.ir = ringing(0.01)});
    add(Driver, "Minimum phase", {.ir = impulse(300, 0)});
    const Graph graph = impulse_graph(sources);
    EXPECT_EQ(read(graph, 0, 258), "Twin\n5.375 ms\nAmplitude=1.000\nPre-ring: -20.0 dB (Moderate risk)");
    EXPECT_THAT(read(graph, 1, 258), HasSubstr("-40.0 dB (Likely masked)"));
    EXPECT_EQ(read(graph, 2, 0), "Minimum phase\n0.000 ms\nAmplitude=1.000");
}

TEST_F(TimeGraphs, EnergyTimeIsTheEnvelopeUnderTheLoudestPeak) {
    project.mode = project::RoomCalibration{};
    project.show_rfz = true;
    state.settings.enable_adaptive_ir_display = false;
    add(Driver, "A", {.ir = burst(1200, 0.1)});
    add(Sum, "Average", {.ir = burst(2400, 1)});
    Graph graph = energy_time_graph(sources);
    ASSERT_THAT(names(graph), ElementsAre("A", "Average", "Reflection-free zone"));
    const std::vector<double> levels_db = values(graph.lines[0]);
    for (const std::size_t offset : {0, 1, 100, 400})
        EXPECT_NEAR(levels_db[1200 + offset], -20 + dsp::amplitude_to_db(std::exp(-std::pow(offset / 200.0, 2))), 1e-6);
    EXPECT_THAT(graph.lines[2].points->bounds().x, Spans(25, 45));
    EXPECT_THAT(graph.lines[2].points->bounds().y, Spans(-40, -40));
    EXPECT_THAT(graph.automatic_y, Spans(-120, 5));
    EXPECT_EQ(read(graph, 0, 1200), "A\n25.00 ms\n-20.0 dB");
    EXPECT_THAT(read(graph, 0, 1248), HasSubstr("\n1.00 ms after the peak: 0.34 m farther"));

    project.norm_irs = true;
    EXPECT_NEAR(energy_time_graph(sources).lines[0].points->bounds().y.max, 0, 1e-9);
}

/// A tone that decays by 40 dB over the response and is cut there: its loud start does not come back over its end.
TEST_F(TimeGraphs, EnergyTimeFollowsADecayToTheEndOfAResponseCutWhileItStillDecays) {
    project.mode = project::RoomCalibration{};
    state.settings.enable_adaptive_ir_display = false;
    constexpr std::size_t length = 4096;
    const double per_sample_db = -40.0 / length;
    std::vector<double> samples(length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = dsp::db_to_amplitude(per_sample_db * double(n)) * std::sin(dsp::pi / 2 * (double(n) + 0.5));
    add(Driver, "Room", {.ir = std::move(samples)});
    const std::vector<double> levels_db = values(energy_time_graph(sources).lines[0]);
    ASSERT_EQ(levels_db.size(), length);
    // Read from 100 samples in, past the tone's onset, whose own envelope overshoots the decay's. The last few samples
    // are moved by the cut itself, as the response ends there.
    for (std::size_t n = 100; n + 20 < length; n += 7)
        EXPECT_NEAR(levels_db[n] - levels_db[100], per_sample_db * double(n - 100), 0.2) << n;
}

TEST_F(TimeGraphs, EnergyTimeMarksWhereARoomsPositionIsKeptShortOfItsFile) {
    // A position whose file decays by `fall_db` over 1.5 s at 48 kHz, kept as every measurement is.
    const auto position = [&](const char* name, double fall_db) {
        constexpr std::size_t length = 72'000;
        std::vector<double> file(length);
        for (std::size_t n = 0; n < length; ++n)
            file[n] = dsp::db_to_amplitude(-fall_db * double(n) / length) * std::sin(dsp::pi / 2 * (double(n) + 0.5));
        add(Driver, name);
        project.speakers.back().init_fs = 48'000;
        project::OffAxisMeasurement& kept = project.speakers.back().measurements.front();
        kept.raw_spk_ir = Samples(file);
        kept.windowed_ir = Samples(project::truncate_ir_after_peak(file, 48'000));
        sources.curves.slots.back().ir = kept.windowed_ir;
    };
    project.mode = project::RoomCalibration{};
    state.settings.enable_adaptive_ir_display = false;
    position("Cut at 1 s", 90); // its last sample within 60 dB of its peak is 1 s in
    const Graph cut = energy_time_graph(sources);
    ASSERT_EQ(cut.verticals.size(), 1u);
    EXPECT_EQ(cut.verticals[0].look.name, "End of the response as kept");
    EXPECT_NEAR(cut.verticals[0].x, 1000, 0.1);
    EXPECT_NEAR(cut.lines[0].points->bounds().x.max, cut.verticals[0].x, 1e-9);
    EXPECT_NEAR(cut.time_extent.max, 1000 + state.settings.ir_margin_after_ms, 0.1);
    // Over the line, the read-out gives its time and the curve's level there (60 dB down, less what the cut itself
    // takes off the envelope's last samples), not the pointer's height.
    const double end_db = values(cut.lines[0]).back();
    EXPECT_NEAR(end_db, -61, 3);
    const gui::PlotHover over_end{{cut.verticals[0].x, -17.6}, "End of the response as kept", 0, true};
    EXPECT_EQ(cut.verticals[0].look.tag, 0u);
    EXPECT_EQ(cut.readout(over_end),
              user_format("End of the response as kept\n{:.2} ms\n{:.1} dB", cut.verticals[0].x, end_db));

    position("Kept whole", 40); // never falls 60 dB
    const Graph both = energy_time_graph(sources);
    ASSERT_EQ(both.verticals.size(), 1u);
    EXPECT_EQ(both.verticals[0].x, cut.verticals[0].x);
    EXPECT_NEAR(both.time_extent.max, 1500, 0.1);

    // A loudspeaker's measurement ends in its noise there: nothing to tell.
    project.mode = project::LoudspeakerDesign{};
    EXPECT_TRUE(energy_time_graph(sources).verticals.empty());
}

/// A file at another rate than the project's is kept to its own last sample within 60 dB of its peak, which is shown
/// at the time it has in the file, read at the file's rate: the same room at three rates ends in the same place.
TEST_F(TimeGraphs, EnergyTimeMarksTheKeptEndOfAFileAtItsOwnRate) {
    project.mode = project::RoomCalibration{};
    state.settings.enable_adaptive_ir_display = false;
    const double project_fs = project.sample_rate();
    const auto decay = [](double t_s) { return dsp::db_to_amplitude(-60 * t_s) * std::sin(2 * dsp::pi * 1000 * t_s); };
    for (const std::uint32_t file_fs : {44'100U, 48'000U, 96'000U}) {
        std::vector<double> file(std::size_t{3} * file_fs / 2);
        for (std::size_t n = 0; n < file.size(); ++n)
            file[n] = decay(double(n) / file_fs);
        sources.curves.slots.clear();
        project.speakers.clear();
        add(Driver, "Room");
        project::Driver& driver = project.speakers.back();
        driver.init_fs = file_fs;
        project::OffAxisMeasurement& kept = driver.measurements.front();
        kept.raw_spk_ir = Samples(file);
        kept.windowed_ir = Samples(project::truncate_ir_after_peak(file, file_fs));
        const double kept_ms = double(kept.windowed_ir.size() - 1) / file_fs * 1000;
        // The curve shown is the kept response brought to the project's rate.
        std::vector<double> shown(std::size_t(kept_ms / 1000 * project_fs) + 1);
        for (std::size_t n = 0; n < shown.size(); ++n)
            shown[n] = decay(double(n) / project_fs);
        sources.curves.slots.back().ir = Samples(shown);
        const Graph graph = energy_time_graph(sources);
        ASSERT_EQ(graph.verticals.size(), 1u) << file_fs;
        EXPECT_NEAR(graph.verticals[0].x, kept_ms, 1000 / project_fs) << file_fs;
        EXPECT_NEAR(graph.verticals[0].x, 1000, 1) << file_fs;
    }
}

TEST_F(TimeGraphs, EnergyTimeReachesJustUnderTheNoise) {
    state.settings.enable_adaptive_ir_display = false;
    std::vector<double> samples = burst(1200, 1).to_vector();
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] += dsp::db_to_amplitude(-85) * std::sin(dsp::pi / 4 * double(n));
    samples[5] = std::nan("");
    add(Driver, "A", {.ir = std::move(samples)});
    EXPECT_THAT(energy_time_graph(sources).automatic_y, Spans(-100, 5));
}

TEST_F(TimeGraphs, AChangedWindowIsShownOverItsCurveAndFades) {
    state.settings.enable_adaptive_ir_display = false;
    add(Driver, "A", {.ir = impulse(960, 240, 0.5)});
    project::Driver& driver = project.speakers[0];
    driver.window_start_ms = 2;
    driver.window_stop_ms = 10;
    driver.time_delay_ms = 1;
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = impulse(960, 192, 4);
    view.ir_window_highlight = {0, sources.now};

    const Graph graph = impulse_graph(sources);
    ASSERT_EQ(graph.lines.size(), 3u);
    const gui::PlotCurve& envelope = *graph.lines[1].points;
    const std::pair<std::size_t, gui::PlotPoint> corners[] = {
        {1, {3, 0}}, {7, {3.25, 0.25}}, {13, {3.5, 0.5}}, {14, {11, 0.5}}, {26, {11.5, 0}}};
    for (const auto& [index, corner] : corners) {
        EXPECT_NEAR(envelope[index].x, corner.x, 1e-9);
        EXPECT_NEAR(envelope[index].y, corner.y, 1e-9);
    }
    EXPECT_EQ((*graph.lines[2].points)[192], (gui::PlotPoint{5, 0.5}));
    EXPECT_TRUE(graph.fading);

    driver.smart_window = true;
    sources.now += std::chrono::seconds(4);
    const Graph adaptive = step_graph(sources);
    ASSERT_EQ(adaptive.lines.size(), 15u);
    EXPECT_EQ(adaptive.lines[1].look.color->a, 110);
    EXPECT_EQ(adaptive.lines[14].look.color->a, 22);

    sources.now += std::chrono::milliseconds(950);
    EXPECT_EQ(impulse_graph(sources).lines.size(), 1u);
    EXPECT_FALSE(impulse_graph(sources).fading);
}

} // namespace
} // namespace korvel::ui
