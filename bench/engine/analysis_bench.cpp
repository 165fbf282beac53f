#include "bench/support/goal.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "engine/analysis/sonogram.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"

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

void constant_q_of_65536_samples(benchmark::State& state) {
    const SpectrogramInput input{.response = decaying_noise(65536),
                                 .rate_hz = rate_hz,
                                 .mode = project::TransformMode::Cqt,
                                 .preset_index = 2,
                                 .resolution = static_cast<std::size_t>(state.range(0))};
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_spectrogram(input, not_cancelled));
    bench::goal_in_t(state, 300);
}
BENCHMARK(constant_q_of_65536_samples)->Arg(4096)->Unit(benchmark::kMillisecond);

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

/// A new colour range over a map of 4096 rows, drawn on 8192 × 8192 pixels.
void rendering_of_an_8192_square_picture(benchmark::State& state) {
    SpectrogramData data;
    data.map.rows = 4096;
    data.map.columns = 4096;
    data.map.values = std::vector<float>(4096 * 4096);
    const dsp::Signal noise = dsp::fixtures::white_noise(data.map.values.size(), 5);
    for (std::size_t i = 0; i < noise.size(); ++i)
        data.map.values[i] = static_cast<float>(std::abs(noise[i]));
    std::tie(data.row_peaks, data.peak) = row_peaks(data.map);
    data.log_freq_max = 4.0;
    data.log_freq_min = 1.0;
    data.time_end = 100.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(render_spectrogram_image(data, {.min_db = -40}, not_cancelled));
    bench::goal_in_t(state, 60);
}
BENCHMARK(rendering_of_an_8192_square_picture)->Unit(benchmark::kMillisecond);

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
