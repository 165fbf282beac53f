#include "app/distortion_ir.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/distortion_ir/distortion_ir_plot.h"
#include "ui/sweep_spectrogram/tests/support/swept_loudspeaker.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <cmath>

namespace korvel::ui {
namespace {

using project::OffAxisMeasurement;
using testing::ElementsAre;

constexpr double fs = 48000.0;

OffAxisMeasurement with_slices(std::vector<dsp::Signal> slices, dsp::Signal peaks = {}) {
    OffAxisMeasurement measurement;
    for (dsp::Signal& slice : slices)
        measurement.harmonic_slices.emplace_back(std::move(slice));
    measurement.harmonic_peak_samples = std::move(peaks);
    measurement.ess_start_freq_hz = 20.0;
    measurement.ess_end_freq_hz = 20000.0;
    measurement.ess_duration_seconds = 5.0;
    return measurement;
}

double time_of_largest(const DistortionIrLine& line) {
    const auto largest =
        std::ranges::max_element(line.points, {}, [](const gui::PlotPoint& p) { return std::abs(p.y); });
    return largest->x;
}

TEST(DistortionIrPlot, EachHarmonicPeaksAtZeroAndNormalisesToOne) {
    const OffAxisMeasurement measurement = with_slices({{0, 0.5, -2, 1}, {0, 0, 0, 0}, {0.25, 0.1}}, {2, 1, 0});
    const std::vector<DistortionIrLine> lines = distortion_ir_lines(measurement, fs, true, std::nullopt);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].name, "H2");
    EXPECT_DOUBLE_EQ(time_of_largest(lines[0]), 0.0);
    EXPECT_DOUBLE_EQ(lines[0].points[2].y, -1.0);
    EXPECT_DOUBLE_EQ(lines[0].points[3].x, 1000.0 / fs);
    EXPECT_DOUBLE_EQ(lines[2].points[0].y, 1.0);
    // An all-zero slice stays at zero.
    for (const gui::PlotPoint& point : lines[1].points)
        EXPECT_EQ(point.y, 0.0);
    EXPECT_FALSE(lines[0].dotted);
    // Unnormalised, the samples stay as they were.
    EXPECT_DOUBLE_EQ(distortion_ir_lines(measurement, fs, false, std::nullopt)[0].points[2].y, -2.0);
}

TEST(DistortionIrPlot, WithoutStoredPeaksZeroLiesHalfWayToTheNextHarmonic) {
    const OffAxisMeasurement measurement = with_slices({dsp::Signal(10), dsp::Signal(10)});
    const std::vector<DistortionIrLine> lines = distortion_ir_lines(measurement, fs, false, std::nullopt);
    // Harmonic n lies T ln(n) / ln(f2 / f1) before the linear response.
    for (std::size_t k = 0; k < 2; ++k) {
        const double spacing_s = 5.0 * (std::log(k + 3.0) - std::log(k + 2.0)) / std::log(1000.0);
        EXPECT_NEAR(lines[k].points[0].x, -spacing_s / 2 * 1000.0, 1e-9) << k;
    }
}

TEST(DistortionIrPlot, NamesAndColoursComeRoundAfterTheSeventhAndTheFifth) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < 8; ++k)
        names.push_back(harmonic_name(k));
    EXPECT_THAT(names, ElementsAre("H2", "H3", "H4", "H5", "H6", "H7", "R", "R"));
    EXPECT_EQ(harmonic_colour(5), harmonic_colour(0));
    EXPECT_NE(harmonic_colour(1), harmonic_colour(0));
    EXPECT_EQ(harmonic_colour(0).a, 255);
}

TEST(DistortionIrPlot, TheUngatedResponsesAreThinnedDottedAndFaded) {
    OffAxisMeasurement measurement = with_slices({{0, 1, 0}}, {1});
    measurement.harmonic_view_data = {Samples(dsp::Signal(12000, 0.5))};
    measurement.harmonic_side_data = {100.0};
    const std::vector<DistortionIrLine> lines = distortion_ir_lines(measurement, fs, false, 0.5);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[1].dotted);
    EXPECT_TRUE(lines[1].name.empty());
    EXPECT_EQ(lines[1].points.size(), 6000U);
    EXPECT_DOUBLE_EQ(lines[1].points[0].x, -100.0 * 1000.0 / fs);
    EXPECT_DOUBLE_EQ(lines[1].points[1].x, (2.0 - 100.0) * 1000.0 / fs);
    EXPECT_EQ(lines[1].colour, harmonic_colour(0).faded(0.5f));
    // Not while the envelope is off.
    EXPECT_EQ(distortion_ir_lines(measurement, fs, false, std::nullopt).size(), 1U);
}

TEST(DistortionIrPlot, TheFittedViewLeavesMargins) {
    const auto [time, level] = fitted_distortion_view({{-10.0, 40.0}, {-0.5, 1.5}});
    EXPECT_DOUBLE_EQ(time.first, -11.0);
    EXPECT_DOUBLE_EQ(time.second, 41.0);
    EXPECT_DOUBLE_EQ(level.first, -0.7);
    EXPECT_DOUBLE_EQ(level.second, 1.7);
    const auto [flat_time, flat] = fitted_distortion_view({{0.0, 1.0}, {0.3, 0.3}});
    EXPECT_DOUBLE_EQ(flat.first, 0.2);
    EXPECT_DOUBLE_EQ(flat.second, 0.4);
}

TEST(DistortionIrPlot, TheHighlightIsFullForThreeSecondsThenFades) {
    struct Case {
        double elapsed_s;
        std::optional<double> strength;
    };
    for (const Case& each :
         {Case{-1.0, 1.0}, {0.0, 1.0}, {2.99, 1.0}, {4.0, 0.5}, {4.8, 0.1}, {4.9, std::nullopt}, {7.0, std::nullopt}}) {
        const std::optional<double> strength = app::highlight_strength(each.elapsed_s);
        ASSERT_EQ(strength.has_value(), each.strength.has_value()) << each.elapsed_s;
        if (strength) {
            EXPECT_NEAR(*strength, *each.strength, 1e-12) << each.elapsed_s;
        }
    }
}

TEST(DistortionIrWindow, AManualWindowStartsWhereTheDriversWindowLiesAroundItsPeak) {
    project::Driver driver = project::new_driver(0);
    driver.init_fs = 48000;
    dsp::Signal response(4800);
    response[480] = 1.0;
    driver.measurements[0].raw_spk_ir = response;
    driver.ir_window_enabled = true;
    driver.window_start_ms = 8.0;
    driver.window_stop_ms = 60.0;
    driver.smart_window = true;
    const std::optional<dsp::HarmonicWindow> initial = app::initial_manual_window(driver, 0, 0);
    ASSERT_TRUE(initial);
    EXPECT_TRUE(initial->manual && initial->smart);
    EXPECT_NEAR(initial->start_ms, -2.0, 1e-6);
    EXPECT_NEAR(initial->stop_ms, 50.0, 1e-6);
    EXPECT_FALSE(app::initial_manual_window(driver, 30, 0));
    driver.ir_window_enabled = false;
    EXPECT_FALSE(app::initial_manual_window(driver, 0, 0));
}

bool analysed_with(const project::Driver& driver, bool manual) {
    const OffAxisMeasurement& measurement = driver.measurements[0];
    return !measurement.harmonic_slices.empty() && measurement.thd_harmonic_window.has_value() == manual;
}

TEST(DistortionIrWindow, ShowsTheHarmonicsAndKeepsTheirAnalysisInStepWithTheWindow) {
    TestWindow korvel({.size = {1000, 700}});
    korvel.open(fixtures::two_way_with_a_swept_woofer());
    korvel.key(gui::Key::J);
    korvel.frame();
    korvel.use_window_titled("Distortion Impulse Responses");
    app::DistortionIrWindow& window = korvel.app.analysis_windows.distortion_ir;
    ASSERT_TRUE(window.open);
    korvel.frame();
    const project::Driver& woofer = korvel.app.project.speakers[0];
    ASSERT_TRUE(analysed_with(woofer, false));
    korvel.frame();
    EXPECT_TRUE(korvel.has("H2"));
    EXPECT_TRUE(window.x_bounds.has_value());

    // The driver's IR window is off, so the manual window keeps its first values.
    korvel.toggle("Manual window");
    korvel.frame();
    EXPECT_TRUE(woofer.harmonic_window.manual);
    EXPECT_EQ(woofer.harmonic_window.start_ms, -1.0);
    EXPECT_EQ(woofer.harmonic_window.stop_ms, 10.0);
    EXPECT_TRUE(korvel.has("Show window"));
    korvel.run_until([&] { return analysed_with(woofer, true); }, 5);
    EXPECT_TRUE(analysed_with(woofer, true));
    EXPECT_FALSE(woofer.measurements[0].harmonic_view_data.empty());
    EXPECT_TRUE(window.highlight_started.has_value());

    // Back to the automatic gate: analysed again, and the view fitted to it.
    korvel.toggle("Manual window");
    korvel.run_until([&] { return analysed_with(woofer, false); }, 5);
    EXPECT_TRUE(analysed_with(woofer, false));
    for (const Language language : {Language::English, Language::French}) {
        set_language(language);
        korvel.frame();
        EXPECT_THAT(korvel.clipped_labels(), testing::IsEmpty());
    }
    set_language(Language::English);
    korvel.frame();

    korvel.choose("Driver:", "Driver 2");
    korvel.frame();
    EXPECT_FALSE(window.x_bounds && window.fit_view);
    EXPECT_TRUE(korvel.shows("No distortion impulse data."));
    korvel.use_window(gui::main_window);
    korvel.key(gui::Key::J);
    korvel.frame();
    EXPECT_FALSE(window.open);
}

TEST(DistortionIrWindow, AnEditStillSettlingCountsOnceWhenTheWindowCloses) {
    TestWindow korvel({.size = {1000, 700}});
    project::Project project = fixtures::two_way_with_a_swept_woofer();
    project.speakers[0].harmonic_window.manual = true;
    korvel.open(std::move(project));
    const app::DistortionIrWindow& window = korvel.app.analysis_windows.distortion_ir;
    const project::Driver& woofer = korvel.app.project.speakers[0];
    for (const bool from_the_main_window : {true, false}) {
        korvel.use_window(gui::main_window);
        korvel.key(gui::Key::J);
        korvel.run_until_at_rest();
        korvel.use_window_titled("Distortion Impulse Responses");
        // The stop is dragged and held: the edit waits for the pointer to let go.
        const gui::Widget stop = korvel.control("Stop:");
        const double stop_ms = woofer.harmonic_window.stop_ms;
        korvel.move_to(stop.rect.center());
        korvel.press();
        korvel.move_to(stop.rect.center() + gui::Vec2{60, 0});
        korvel.frame();
        ASSERT_NE(woofer.harmonic_window.stop_ms, stop_ms);
        ASSERT_TRUE(window.edit_settling);
        const std::uint64_t revision = woofer.data_revision();
        if (from_the_main_window) {
            korvel.use_window(gui::main_window);
            korvel.key(gui::Key::J);
        } else {
            korvel.close_window();
        }
        korvel.frame();
        EXPECT_FALSE(window.open || window.edit_settling);
        EXPECT_EQ(woofer.data_revision(), revision + 1) << "to be analysed again with the new window";
        korvel.release();
        korvel.run_until_at_rest();

        // Opened again, it has nothing left to act on.
        korvel.use_window(gui::main_window);
        korvel.key(gui::Key::J);
        korvel.frame();
        korvel.frame();
        EXPECT_FALSE(korvel.app.project.need_update);
        EXPECT_EQ(woofer.data_revision(), revision + 1);
        korvel.key(gui::Key::J);
        korvel.frame();
    }
}

/// The spectra that the THD is divided from follow the graphs' resolution, whether or not the THD is shown.
TEST(DistortionIrWindow, AnalysesAgainOverTheGraphsNewResolution) {
    TestWindow korvel({.size = {1000, 700}});
    korvel.open(fixtures::two_way_with_a_swept_woofer());
    korvel.key(gui::Key::J);
    korvel.run_until_at_rest();
    const auto analysed_points = [&] { return korvel.app.project.speakers[0].measurements[0].thd_spectrum_points; };
    ASSERT_EQ(analysed_points(), korvel.app.settings.fft_len());
    project::Settings& settings = korvel.app.settings;
    settings.spectrum_points_idx = (settings.spectrum_points_idx + 1) % project::spectrum_fft_lengths.size();
    korvel.run_until([&] { return analysed_points() == settings.fft_len(); }, 5);
    EXPECT_EQ(analysed_points(), settings.fft_len());
}

TEST(DistortionIrWindow, IsNotForARoom) {
    TestWindow korvel;
    korvel.open(engine::fixtures::room({dsp::Signal(480, 0.0)}));
    korvel.key(gui::Key::J);
    korvel.frame();
    EXPECT_FALSE(korvel.app.analysis_windows.distortion_ir.open);
}

} // namespace
} // namespace korvel::ui
