#include "bench/support/goal.h"

// Benchmarks of set times, for the test of how figures are judged against their goals: the n-th run of each takes n
// ms, so that repetitions spread.

namespace {

void take_turn(benchmark::State& state, int& run, double goal_ms) {
    ++run;
    for (auto _ : state)
        state.SetIterationTime(run * 1e-3);
    korvel::bench::goal_in_ms(state, goal_ms);
    korvel::bench::goal_at_most(state, "share", 0.1 * run, 1.0);
}

void meets_its_goals(benchmark::State& state) {
    static int run = 0;
    take_turn(state, run, 100.0);
}
BENCHMARK(meets_its_goals)->Iterations(1)->UseManualTime();

void misses_its_time(benchmark::State& state) {
    static int run = 0;
    take_turn(state, run, 0.5);
}
BENCHMARK(misses_its_time)->Iterations(1)->UseManualTime();

void sits_on_its_goal(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(1e-3);
    korvel::bench::goal_in_ms(state, 1.0);
}
BENCHMARK(sits_on_its_goal)->Iterations(1)->UseManualTime();

} // namespace
