#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_modes.h"
#include "acoustics/room/tests/support/room_analysis_waits.h"
#include "acoustics/room/tests/support/shoebox_room.h"
#include "base/parallel.h"
#include "bench/support/goal.h"

#include <algorithm>
#include <array>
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
        const auto onset =
            static_cast<std::size_t>(std::ranges::find_if(ir, [](double x) { return x != 0.0; }) - ir.begin());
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

/// A small room's response (4 x 3 x 2.5 m, walls reflecting 0.8 of the pressure) by its mirror images over 0.1 s,
/// each split linearly between the two samples about its time, as a simulation writes it; its direct sound's onset.
std::pair<std::vector<double>, std::size_t> split_images(double rate) {
    constexpr std::array size{4.0, 3.0, 2.5}, source{1.0, 1.1, 1.2}, mic{2.9, 1.9, 1.3};
    constexpr double speed = 343.0, length_s = 0.1;
    std::vector<double> ir(static_cast<std::size_t>(length_s * rate) + 2);
    const auto reach = [&](std::size_t axis) {
        return static_cast<int>(std::ceil(speed * length_s / (2 * size[axis])));
    };
    const auto image = [&](std::size_t axis, int n, int side) {
        return 2.0 * n * size[axis] + side * source[axis] - mic[axis];
    };
    for (int nx = -reach(0); nx <= reach(0); ++nx)
        for (int nz = -reach(2); nz <= reach(2); ++nz)
            for (int ny = -reach(1); ny <= reach(1); ++ny)
                for (const int sx : {1, -1})
                    for (const int sy : {1, -1})
                        for (const int sz : {1, -1}) {
                            const double x = image(0, nx, sx), y = image(1, ny, sy), z = image(2, nz, sz);
                            const double distance = std::sqrt(x * x + y * y + z * z);
                            const double at = distance / speed * rate;
                            if (at + 1.0 >= static_cast<double>(ir.size()))
                                continue;
                            const int walls = std::abs(2 * nx - (sx < 0 ? 1 : 0)) +
                                              std::abs(2 * ny - (sy < 0 ? 1 : 0)) + std::abs(2 * nz - (sz < 0 ? 1 : 0));
                            const double pressure = std::pow(0.8, walls) / distance;
                            const auto whole = static_cast<std::size_t>(at);
                            ir[whole] += pressure * (1.0 - (at - static_cast<double>(whole)));
                            ir[whole + 1] += pressure * (at - static_cast<double>(whole));
                        }
    const double direct = std::sqrt(1.9 * 1.9 + 0.8 * 0.8 + 0.1 * 0.1) / speed * rate;
    return {ir, static_cast<std::size_t>(direct)};
}

/// The copies of one position's direct sound: a measured room's (the positions above), whose arrivals a converter
/// delays, and a simulated room's, whose arrivals are split between samples and whose copies are read twice.
void copies_of_a_measured_position(benchmark::State& state) {
    const RoomAnalysisKey key = positions(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_copies(key.front().ir, 200, usual_rate));
    bench::goal_in_t(state, 40);
}
BENCHMARK(copies_of_a_measured_position)->Unit(benchmark::kMillisecond);

void copies_of_a_split_simulated_room(benchmark::State& state) {
    const auto [ir, onset] = split_images(usual_rate);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_copies(ir, onset, usual_rate));
    bench::goal_in_t(state, 160);
}
BENCHMARK(copies_of_a_split_simulated_room)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::acoustics
