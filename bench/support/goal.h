#pragma once

#include <benchmark/benchmark.h>

// Figures are wall-clock time per iteration (or the time given to SetIterationTime under UseManualTime), printed in
// milliseconds and in T: one bare FFTW real transform of 131,072 points, measured in the same run.

namespace korvel::bench {

/// T in milliseconds.
double unit_ms();

/// One iteration should take at most this many milliseconds.
inline void goal_in_ms(benchmark::State& state, double limit_ms) {
    state.counters["goal_ms"] = limit_ms;
}

/// One iteration should take at most this many T.
inline void goal_in_t(benchmark::State& state, double limit) {
    goal_in_ms(state, limit * unit_ms());
}

/// A figure other than the time, such as megabytes or a ratio, should be at most `limit`.
inline void goal_at_most(benchmark::State& state, const std::string& name, double value, double limit) {
    state.counters[name] = value;
    state.counters["goal:" + name] = limit;
}

} // namespace korvel::bench
