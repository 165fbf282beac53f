#include "app/filters/crossover_resolution.h"
#include "bench/support/goal.h"

namespace korvel::app {
namespace {

dsp::CrossoverSettings fourth_order_high_pass(double freq_hz, double causality) {
    return {.type_index = dsp::CrossoverType::LinkwitzRiley,
            .freq = freq_hz,
            .order = 4,
            .kaiser_beta = 8.0,
            .causality = causality};
}

/// The taps of a crossover whose characteristic, order, side and corner the rule meets for the first time, as when
/// its frequency is dragged: a new corner each iteration, at the causality `state.range(0)` in hundredths: linear
/// phase (0), a blend of the two (25, 75) or minimum phase (100).
void taps_of_a_new_crossover(benchmark::State& state) {
    const double causality = static_cast<double>(state.range(0)) / 100.0;
    double freq_hz = 80.0;
    for (auto _ : state) {
        freq_hz += 0.01;
        benchmark::DoNotOptimize(least_crossover_taps(fourth_order_high_pass(freq_hz, causality), true, 48000.0));
    }
    bench::goal_in_t(state, causality > 0.0 ? 4.0 : 2.0);
}
BENCHMARK(taps_of_a_new_crossover)->Arg(0)->Arg(25)->Arg(75)->Arg(100)->UseRealTime();

/// The same at 2 kHz, where a blend needs few taps and the rule reads its design.
void taps_of_a_new_short_blend(benchmark::State& state) {
    double freq_hz = 2000.0;
    for (auto _ : state) {
        freq_hz += 0.01;
        benchmark::DoNotOptimize(least_crossover_taps(fourth_order_high_pass(freq_hz, 0.5), true, 48000.0));
    }
    bench::goal_in_t(state, 4.0);
}
BENCHMARK(taps_of_a_new_short_blend)->UseRealTime();

/// The same crossover again, as each frame of its window asks.
void taps_of_the_same_crossover(benchmark::State& state) {
    const dsp::CrossoverSettings crossover = fourth_order_high_pass(80.0, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(least_crossover_taps(crossover, true, 48000.0));
    bench::goal_in_t(state, 0.01);
}
BENCHMARK(taps_of_the_same_crossover)->UseRealTime();

} // namespace
} // namespace korvel::app
