#include "app/measurements/import_checks.h"
#include "app/measurements/tests/support/measurement_files.h"
#include "bench/support/goal.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace korvel::app {
namespace {

/// A sound subwoofer room response at 96 kHz, -1 dBFS, as a 16-bit file holds it: rounded plainly (`state.range(0)`
/// 0) or with triangular dither of two codes' width (1), as an interface that dithers leaves it; 0.3 s long, or
/// `seconds` where the capture went on into its noise floor. The import takes it after every check of its samples has
/// run, the clipping check's dithered stretches among them.
void check_a_sound_room_response(benchmark::State& state, double seconds) {
    constexpr double rate = 96000.0;
    constexpr int bits = 16;
    dsp::Signal response = fixtures::slow_room(rate, 80.0, 4, 3);
    response.resize(std::max(response.size(), static_cast<std::size_t>(seconds * rate)));
    const double level = std::pow(10.0, -1.0 / 20.0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> half_code(-0.5, 0.5);
    const double code = std::ldexp(1.0, 1 - bits);
    for (double& sample : response)
        sample = level * sample + (state.range(0) != 0 ? code * (half_code(random) + half_code(random)) : 0.0);
    const ImportedIr ir{ImportKind::Wav, fixtures::written(std::move(response), bits), static_cast<std::size_t>(rate)};
    if (check_file_samples(ir)) {
        state.SkipWithError("the sound response is refused");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(check_file_samples(ir));
}

void checks_of_a_sound_room_response(benchmark::State& state) {
    check_a_sound_room_response(state, 0.0);
    bench::goal_in_t(state, 4.0);
}
BENCHMARK(checks_of_a_sound_room_response)->Arg(0)->Arg(1)->UseRealTime();

/// The same response captured for 10 s, its longest part its noise floor: the checks run over every sample of it.
void checks_of_a_long_room_response(benchmark::State& state) {
    check_a_sound_room_response(state, 10.0);
    bench::goal_in_t(state, 120.0);
}
BENCHMARK(checks_of_a_long_room_response)->Arg(0)->Arg(1)->UseRealTime();

} // namespace
} // namespace korvel::app
