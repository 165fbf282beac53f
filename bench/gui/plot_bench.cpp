#include "bench/support/goal.h"
#include "gui/plot/plot.h"
#include "gui/tests/support/driver.h"

#include <random>

namespace korvel::gui {
namespace {

constexpr std::size_t plots = 6;
constexpr std::size_t bins = 32'769;

/// A band-pass with the ripple and the noise of a measurement, on the bins of a transform.
PlotCurveRef response(std::size_t seed) {
    std::minstd_rand random(seed + 1);
    std::normal_distribution<double> noise_db(0, 0.05);
    const double centre = 1.7 + 0.3 * double(seed % 8);
    std::vector<PlotPoint> points;
    for (std::size_t bin = 1; bin <= bins; ++bin) {
        const double log_hz = std::log10(24'000.0 * double(bin) / bins);
        const double ripple_db = std::sin(40 * log_hz + double(seed));
        points.push_back({log_hz, -12 * std::pow(log_hz - centre, 2) + ripple_db + noise_db(random)});
    }
    return std::make_shared<const PlotCurve>(std::move(points));
}

/// Frames of six stacked plots whose ranges move, up to the triangles that go to the graphics card.
void frame_while_panning(benchmark::State& state, std::size_t curves_per_plot, double goal_t) {
    std::vector<PlotCurveRef> curves;
    for (std::size_t index = 0; index < plots * curves_per_plot; ++index)
        curves.push_back(response(index));

    double shift = 0;
    Driver driver([&](Ui& ui) {
        for (std::size_t index = 0; index < plots; ++index) {
            Plot plot(ui, Id("plot").at(index),
                      {.height = 140, .x = frequency_axis(), .y = value_axis("Magnitude [dB]")});
            for (const PlotCurveRef& curve : std::span(curves).subspan(index * curves_per_plot, curves_per_plot))
                plot.line(curve);
            plot.set_x_range({1 + shift, 4.4 + shift});
            plot.set_y_range({-60, 5});
            plot.show();
        }
    });
    driver.frame();
    driver.tessellate();
    for (auto _ : state) {
        shift = std::fmod(shift + 0.003, 0.1);
        driver.frame();
        state.counters["vertices"] = double(driver.tessellate());
    }
    bench::goal_in_t(state, goal_t);
}
BENCHMARK_CAPTURE(frame_while_panning, 8_curves, 8, 12);
BENCHMARK_CAPTURE(frame_while_panning, 50_curves, 50, 45);

} // namespace
} // namespace korvel::gui
