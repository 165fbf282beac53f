#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_modes.h"
#include "acoustics/room/tests/support/room_analysis_waits.h"
#include "acoustics/room/tests/support/shoebox_room.h"
#include "base/parallel.h"
#include "bench/support/goal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

// The room analysis of a calibration's positions, as the Room Analysis window has it computed on the background pool.
namespace korvel::acoustics {
namespace {

constexpr std::uint32_t usual_rate = 48000;

/// Positions of `length_s`: a direct sound, a reverberant tail of 0.5 s and three modes, over noise 70 dB down.
RoomAnalysisKey positions(std::size_t count, double length_s = 2.0, std::uint32_t rate = usual_rate) {
    std::mt19937 random(1);
    std::normal_distribution<double> gauss;
    RoomAnalysisKey key;
    for (std::size_t p = 0; p < count; ++p) {
        std::vector<double> ir(static_cast<std::size_t>(length_s * rate));
        const std::size_t arrival = 200 + 37 * p;
        ir[arrival] = 1.0;
        for (std::size_t i = arrival + 1; i < ir.size(); ++i) {
            const double t = static_cast<double>(i - arrival) / rate;
            ir[i] += 0.05 * std::exp(-6.9 * t / 0.5) * gauss(random) + 3e-4 * gauss(random);
            for (const double freq : {43.0, 57.0, 86.0})
                ir[i] += 0.01 * std::exp(-6.9 * t / 0.8) * std::sin(2.0 * std::numbers::pi * freq * t + p);
        }
        key.push_back({"Seat " + std::to_string(p + 1), Samples(ir), p, rate});
    }
    return key;
}

void analysis_on_the_pool(benchmark::State& state, const RoomAnalysisKey& key, double goal_t) {
    for (auto _ : state)
        background_thread_pool().run([&] { benchmark::DoNotOptimize(compute_room_analysis(key)); });
    bench::goal_in_t(state, goal_t);
}

void room_analysis_of_10_positions(benchmark::State& state) {
    analysis_on_the_pool(state, positions(10), 1500);
}
BENCHMARK(room_analysis_of_10_positions)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void room_analysis_of_50_positions(benchmark::State& state) {
    analysis_on_the_pool(state, positions(50), 6000);
}
BENCHMARK(room_analysis_of_50_positions)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

/// A hall's positions, kept whole: 10 s at 96 kHz.
void room_analysis_of_50_long_positions(benchmark::State& state) {
    analysis_on_the_pool(state, positions(50, 10.0, 96000), 12000);
}
BENCHMARK(room_analysis_of_50_long_positions)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

/// The mode fit alone, on the low bands of three positions of a 7 x 5 x 3 m room of image sources.
void room_modes_of_three_positions(benchmark::State& state) {
    const fixtures::Shoebox room{{7.0, 5.0, 3.0}, {1.3, 1.7, 1.2}, {5.1, 3.2, 1.3}, 0.93};
    std::vector<LowBand> bands;
    for (const std::array<double, 3> receiver : {room.receiver_m, {5.24, 3.2, 1.3}, {3.1, 2.1, 1.2}}) {
        const std::vector<double> ir =
            fixtures::image_source_response({room.size_m, room.source_m, receiver, room.reflection}, 1.1, usual_rate);
        const auto onset = static_cast<std::size_t>(std::ranges::find_if(ir, [](double x) { return x != 0.0; }) -
                                                    ir.begin());
        bands.push_back(low_band(ir, onset, usual_rate));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fit_room_modes(bands));
    bench::goal_in_t(state, 300);
}
BENCHMARK(room_modes_of_three_positions)->Unit(benchmark::kMillisecond);

/// Reopening the window on an unchanged set: the key is built and compared, and nothing is computed.
void room_analysis_of_an_unchanged_set(benchmark::State& state) {
    const RoomAnalysisKey key = positions(50);
    RoomAnalysisCache cache;
    if (!fixtures::await_room_analysis(cache, key, std::chrono::seconds(60)))
        return state.SkipWithError("the positions were not analysed");
    for (auto _ : state) {
        const RoomAnalysisKey again = key;
        benchmark::DoNotOptimize(ensure_room_analysis(cache, again, {}));
    }
    bench::goal_in_t(state, 1);
}
BENCHMARK(room_analysis_of_an_unchanged_set);

} // namespace
} // namespace korvel::acoustics
