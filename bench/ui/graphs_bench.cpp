#include "bench/support/goal.h"
#include "dsp/signal/units.h"
#include "gui/tests/support/driver.h"
#include "ui/graphs/graphs.h"

#include <random>

namespace korvel::ui {
namespace {

constexpr std::size_t bins = 32'769;
constexpr std::size_t response_length = 262'144;

template <class Value>
project::SharedCurve on_bins(Value value_at) {
    dsp::Curve curve(bins);
    for (std::size_t bin = 0; bin < bins; ++bin) {
        const double freq_hz = 24'000.0 * double(bin) / (bins - 1);
        curve[bin] = {freq_hz, value_at(freq_hz)};
    }
    return curve;
}

/// A band-pass with some ripple and noise, whose impulse response stays above -60 dB to its end.
project::Driver measured_driver(std::size_t position) {
    std::minstd_rand random(position + 1);
    std::normal_distribution<double> noise;
    const double centre = 1.7 + 0.3 * double(position % 8);
    const auto ripple = [&](double hz) { return std::sin(40 * std::log10(hz + 1) + centre) + 0.05 * noise(random); };

    std::vector<double> ir(response_length);
    for (std::size_t n = 200; n < ir.size(); ++n)
        ir[n] = noise(random) * (0.002 + std::exp(-double(n) / 3000));

    project::Driver driver = project::new_driver(position);
    project::OffAxisMeasurement& measured = driver.measurements.front();
    measured.raw_spk_ir = measured.filtered_ir = std::move(ir);
    measured.ir_captured_via_software = true;
    measured.filtered_magnitude = measured.display_magnitude = on_bins(
        [&](double hz) { return dsp::db_to_amplitude(ripple(hz) - 12 * std::pow(std::log10(hz + 1) - centre, 2)); });
    measured.display_phase = on_bins([&](double hz) { return std::remainder(5 * ripple(hz) - 0.1 * hz, 360); });
    measured.display_group_delay = on_bins([&](double hz) { return 0.1 / (hz + 10) + 1e-4 * ripple(hz); });
    measured.thd_curve = on_bins([&](double hz) { return 1 - std::log10(hz + 1) / 2 + ripple(hz) / 20; });
    return driver;
}

/// Frames of six plots whose ranges move, up to the triangles that go to the graphics card.
void graphs_while_panning(benchmark::State& state, std::uint32_t drivers, double goal_t) {
    project::Project project;
    project.display_mode = project::DisplayMode::Speakers;
    project.show_gd = project.show_thd = project.show_step = true;
    project.n_speakers = drivers;
    project.speakers.clear();
    for (std::size_t position = 0; position < drivers; ++position)
        project.speakers.push_back(measured_driver(position));

    app::AppState stored;
    app::GraphView view;
    const engine::Totals totals;
    const engine::DirectivityCurves directivity;
    const engine::AutoEqTargets targets;
    std::size_t frames = 0;
    project::Change changed = project::Change::None;
    gui::Driver driver([&](gui::Ui& ui) {
        graphs_column(ui, {project, stored, view, totals, directivity, targets, {}, {}, changed});
    });
    driver.frame();
    driver.tessellate();
    for (auto _ : state) {
        const double shift = 0.003 * double(++frames % 30);
        app::DisplayModeState& ranges = stored.graph_state.speakers;
        ranges.shared_x_bounds = {1 + shift, 4.4 + shift};
        ranges.shared_x_bounds_temporal = {1000 * shift, 5400 + 1000 * shift};
        ranges.impulse.auto_x = false;
        driver.frame();
        state.counters["vertices"] = double(driver.tessellate());
    }
    bench::goal_in_t(state, goal_t);
}
BENCHMARK_CAPTURE(graphs_while_panning, 8_drivers, 8, 15);
BENCHMARK_CAPTURE(graphs_while_panning, 50_drivers, 50, 50);

} // namespace
} // namespace korvel::ui
