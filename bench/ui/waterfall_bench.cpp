#include "bench/support/goal.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "ui/spectrogram/waterfall_scene.h"

#include <cmath>

namespace korvel::ui {
namespace {

/// A decaying map of 2048 × 2048 cells, as a waterfall of a room shows it.
engine::SharedSpectrogram decaying_map() {
    auto data = std::make_shared<engine::SpectrogramData>();
    data->map.rows = 2048;
    data->map.columns = 2048;
    const dsp::Signal noise = dsp::fixtures::white_noise(data->map.rows * data->map.columns, 7);
    data->map.values.resize(noise.size());
    for (std::size_t row = 0; row < data->map.rows; ++row)
        for (std::size_t column = 0; column < data->map.columns; ++column) {
            const std::size_t i = row * data->map.columns + column;
            data->map.values[i] = static_cast<float>(std::abs(noise[i]) * std::exp(-0.003 * column));
        }
    std::tie(data->row_peaks, data->peak) = engine::row_peaks(data->map);
    data->log_freq_min = 1.3;
    data->log_freq_max = 4.3;
    data->time_end = 200.0;
    return data;
}

/// A frame after the camera moved: the surface and its slices seen anew, on an area of 1000 × 1000 points.
void waterfall_frame_at_1000_by_1000(benchmark::State& state) {
    const gui::Rect area{{0, 0}, {1000, 1000}};
    const auto [cols, rows] = engine::waterfall_grid_size(area.width(), area.height());
    const engine::WaterfallGrid grid = engine::build_waterfall_grid(
        {.data = decaying_map(), .cols = cols, .rows = rows, .shown_time_start = 0.0, .shown_time_end = 200.0});
    WaterfallCamera camera;
    for (auto _ : state) {
        camera.yaw += 0.01F;
        benchmark::DoNotOptimize(build_waterfall_scene(grid, WaterfallProjection(camera, area), {}));
    }
    bench::goal_in_t(state, 8);
}
BENCHMARK(waterfall_frame_at_1000_by_1000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::ui
