#include "bench/support/goal.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/tests/support/noise_maps.h"
#include "ui/spectrogram/spectrogram_texture.h"

namespace korvel::ui {
namespace {

const std::atomic<bool> not_cancelled = false;

/// A new colour range over a square map of as many rows as the argument, drawn on 8192 × 8192 pixels into a texture for
/// the window while the last picture stays on show, as each step of a drag of the range does it. As in the window, the
/// levels of the map come with the picture on show, and the texture takes the pixels of one that is no longer shown:
/// the window has shown two pictures of that size before the drag. The first picture of a size costs more, on fresh
/// pages.
void rendering_of_an_8192_square_picture(benchmark::State& state) {
    const auto side = static_cast<std::size_t>(state.range(0));
    const engine::SpectrogramData data = engine::fixtures::noise_map(side, side, 5);
    const engine::SpectrogramLevels levels = engine::spectrogram_levels(data, false, not_cancelled).value();
    const engine::PictureMaker make = spectrogram_texture_maker();
    std::shared_ptr<const void> shown;
    double min_db = -40;
    const auto render = [&] {
        const engine::SpectrogramLook look{.min_db = min_db += 0.1};
        const engine::SpectrogramLayout layout = engine::spectrogram_layout(data, look);
        engine::PictureCanvas canvas = make(layout.frame.side);
        benchmark::DoNotOptimize(engine::draw_spectrogram_image(levels, look, layout, canvas.pixels, not_cancelled));
        shown = std::move(canvas.picture);
    };
    render();
    render();
    for (auto _ : state)
        render();
    bench::goal_in_t(state, 60);
}
BENCHMARK(rendering_of_an_8192_square_picture)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::ui
