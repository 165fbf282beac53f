#include "bench/support/goal.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/tests/support/noise_maps.h"
#include "ui/spectrogram/spectrogram_texture.h"

namespace korvel::ui {
namespace {

/// A new colour range over a map of 4096 rows, drawn on 8192 × 8192 pixels into a texture for the window while the
/// last picture stays on show, as a drag of the range does it.
void rendering_of_an_8192_square_picture(benchmark::State& state) {
    const engine::SpectrogramData data = engine::fixtures::noise_map(4096, 4096, 5);
    const engine::PictureMaker make = spectrogram_texture_maker();
    const std::atomic<bool> not_cancelled = false;
    std::shared_ptr<const void> shown;
    double min_db = -40;
    for (auto _ : state) {
        const engine::SpectrogramLook look{.min_db = min_db += 0.1};
        const engine::SpectrogramLayout layout = engine::spectrogram_layout(data, look);
        engine::PictureCanvas canvas = make(layout.frame.side);
        benchmark::DoNotOptimize(engine::draw_spectrogram_image(data, look, layout, canvas.pixels, not_cancelled));
        shown = std::move(canvas.picture);
    }
    bench::goal_in_t(state, 60);
}
BENCHMARK(rendering_of_an_8192_square_picture)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::ui
