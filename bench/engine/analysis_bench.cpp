#include "bench/support/goal.h"
#include "bench/support/memory.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "engine/analysis/sonogram.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/tests/support/noise_maps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::engine {
namespace {

constexpr double rate_hz = 48000.0;
const std::atomic<bool> not_cancelled = false;

/// A decaying noise, as a room or a resonant box leaves it.
Samples decaying_noise(std::size_t length) {
    dsp::Signal samples = dsp::fixtures::white_noise(length, 3);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] *= std::exp(-static_cast<double>(n) / (0.05 * rate_hz));
    return samples;
}

SpectrogramInput constant_q_input(std::size_t rows) {
    return {.response = decaying_noise(65536),
            .rate_hz = rate_hz,
            .mode = project::TransformMode::Cqt,
            .preset_index = 2,
            .resolution = rows};
}

void constant_q_of_65536_samples(benchmark::State& state) {
    const SpectrogramInput input = constant_q_input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_spectrogram(input, not_cancelled));
    bench::goal_in_t(state, 300);
}
BENCHMARK(constant_q_of_65536_samples)->Arg(4096)->Unit(benchmark::kMillisecond);

/// What a job holds at its peak at the finest resolution: the map, its smoothed copy with its levels, and the picture
/// drawn from them.
void memory_of_a_constant_q_at_8192_rows(benchmark::State& state) {
    const SpectrogramInput input = constant_q_input(8192);
    double peak_mb = 0.0;
    for (auto _ : state) {
        const double before_mb = bench::restart_peak_memory_mb();
        const auto data = std::make_shared<const SpectrogramData>(compute_spectrogram(input, not_cancelled).value());
        const SharedSpectrogram smoothed = smooth_spectrogram(data, 1.0 / 48.0, not_cancelled).value();
        const SpectrogramLevels levels = spectrogram_levels(*smoothed, false, not_cancelled).value();
        const SpectrogramLayout layout = spectrogram_layout(*smoothed, {});
        std::vector<std::uint8_t> picture(layout.frame.side * layout.frame.side * 4);
        benchmark::DoNotOptimize(draw_spectrogram_image(levels, {}, layout, picture, not_cancelled));
        peak_mb = std::max(peak_mb, bench::peak_memory_mb() - before_mb);
    }
    bench::goal_at_most(state, "peak_mb", peak_mb, 1500);
}
BENCHMARK(memory_of_a_constant_q_at_8192_rows)->Iterations(1)->Unit(benchmark::kMillisecond);

void cumulative_decay_of_262144_samples(benchmark::State& state) {
    const SpectrogramInput input{.response = decaying_noise(262144),
                                 .rate_hz = rate_hz,
                                 .mode = project::TransformMode::Csd,
                                 .resolution = 4096};
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_spectrogram(input, not_cancelled));
    bench::goal_in_t(state, 400);
}
BENCHMARK(cumulative_decay_of_262144_samples)->Unit(benchmark::kMillisecond);

SpectrogramInput burst_decay_input(double low_hz, std::size_t periods) {
    return {.response = decaying_noise(65536),
            .rate_hz = rate_hz,
            .mode = project::TransformMode::BurstDecay,
            .resolution = 4096,
            .freq_min_hz = low_hz,
            .freq_max_hz = 20000.0,
            .burst_q = 14.405456984222647, // sixth-octave bands
            .burst_periods = periods,
            .burst_points_per_period = 24,
            .burst_points_per_octave = 48};
}

void burst_decay_from_20_hz(benchmark::State& state) {
    const SpectrogramInput input = burst_decay_input(20.0, 30);
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_spectrogram(input, not_cancelled));
    bench::goal_in_t(state, 300);
}
BENCHMARK(burst_decay_from_20_hz)->Unit(benchmark::kMillisecond);

/// From 1 Hz over 120 periods the transform is of millions of points, and so are the top rows' envelopes.
void memory_of_a_burst_decay_from_1_hz(benchmark::State& state) {
    const SpectrogramInput input = burst_decay_input(1.0, 120);
    double peak_mb = 0.0;
    for (auto _ : state) {
        const double before_mb = bench::restart_peak_memory_mb();
        benchmark::DoNotOptimize(compute_spectrogram(input, not_cancelled));
        peak_mb = std::max(peak_mb, bench::peak_memory_mb() - before_mb);
    }
    bench::goal_at_most(state, "peak_mb", peak_mb, 1200);
}
BENCHMARK(memory_of_a_burst_decay_from_1_hz)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The drawing alone of a new colour range over a map of 4096 rows whose levels are at hand, on 8192 × 8192 pixels
/// that are at hand too; the whole rendering, with its texture, is measured beside the window.
void drawing_of_an_8192_square_picture(benchmark::State& state) {
    const SpectrogramData data = fixtures::noise_map(4096, 4096, 5);
    const SpectrogramLevels levels = spectrogram_levels(data, false, not_cancelled).value();
    std::vector<std::uint8_t> picture(8192 * 8192 * 4);
    for (auto _ : state) {
        const SpectrogramLook look{.min_db = -40};
        benchmark::DoNotOptimize(
            draw_spectrogram_image(levels, look, spectrogram_layout(data, look), picture, not_cancelled));
    }
}
BENCHMARK(drawing_of_an_8192_square_picture)->Unit(benchmark::kMillisecond);

/// The levels of a map of 4096 × 4096 cells, which a computation, a new reference or a new smoothing takes once.
void levels_of_a_4096_square_map(benchmark::State& state) {
    const SpectrogramData data = fixtures::noise_map(4096, 4096, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(spectrogram_levels(data, false, not_cancelled));
}
BENCHMARK(levels_of_a_4096_square_map)->Unit(benchmark::kMillisecond);

/// 36 angles of each orbit, 32,769 points each.
void sonogram_of_72_curves(benchmark::State& state) {
    std::vector<SonogramCurve> orbit;
    for (int angle = -170; angle <= 180; angle += 10) {
        SonogramCurve curve{.angle_deg = angle};
        for (std::size_t k = 0; k <= 32768; ++k) {
            const double freq_hz = static_cast<double>(k) * 24000.0 / 32768.0;
            curve.points.push_back(
                {freq_hz,
                 1.0 / (1.0 + std::pow(freq_hz / 2000.0 * std::abs(std::sin(angle * std::numbers::pi / 360.0)), 2))});
        }
        orbit.push_back(std::move(curve));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_sonogram_image(orbit, {}));
        benchmark::DoNotOptimize(render_sonogram_image(orbit, {}));
    }
    bench::goal_in_t(state, 40);
}
BENCHMARK(sonogram_of_72_curves)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::engine
