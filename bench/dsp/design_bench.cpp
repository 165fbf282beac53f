#include "bench/support/goal.h"
#include "dsp/design/auto_eq.h"
#include "dsp/design/auto_eq_job.h"
#include "dsp/design/auto_level.h"
#include "dsp/design/correction_stages.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/fir_chain.h"
#include "dsp/design/tests/support/design_fixtures.h"
#include "dsp/signal/spectrum.h"

namespace korvel::dsp::design_fixtures {
namespace {

constexpr std::size_t longest_fir = 65536;

void crossover_with_half_causality(benchmark::State& state) {
    const COR cor;
    const LP low_pass{{CrossoverType::LinkwitzRiley}};
    for (auto _ : state) {
        const Signal taps = design_crossover_fir(low_pass, longest_fir, fs);
        benchmark::DoNotOptimize(design_driver_fir({.cor = cor,
                                                    .low_pass = {taps, 0.5, CrossoverPrototype{low_pass, false, fs}},
                                                    .n_taps = longest_fir,
                                                    .fs = fs}));
    }
    bench::goal_in_t(state, 100);
}
BENCHMARK(crossover_with_half_causality);

void auto_eq_of_12_filters(benchmark::State& state) {
    const Curve response = magnitude_spectrum(ragged_impulse(), fs, 0);
    for (auto _ : state) {
        const AutoEqJobData job = run_auto_eq_job(response, {}, {}, fs).value();
        const AutoEqResult result = run_auto_eq(job.target, job.response, job.params, fs).value();
        state.counters["filters"] = static_cast<double>(result.filters.size());
        state.counters["evaluations"] = static_cast<double>(result.evaluations);
    }
    bench::goal_in_t(state, 700);
}
BENCHMARK(auto_eq_of_12_filters);

void magnitude_and_phase_correction(benchmark::State& state) {
    const Signal impulse = ragged_impulse();
    const COR cor{.phase_enabled = true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(design_driver_corrections(
            {.cor = cor, .impulse_response = impulse, .n_taps = 4096, .fs = fs, .fft_len = 65536}, {}));
    }
}
BENCHMARK(magnitude_and_phase_correction);

// No edge meets this limit, so every one is tried.
void low_edge_search_at_its_worst(benchmark::State& state) {
    const Signal impulse = ragged_impulse();
    const PhaseCorrectionParams params{.smoothing_octaves = 1.0 / 12, .n_taps = longest_fir - 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(design_phase_correction(impulse, params, {{}, 1e-12}, {}, fs, nullptr));
    }
}
BENCHMARK(low_edge_search_at_its_worst);

void auto_level_of_a_two_way(benchmark::State& state) {
    const Signal woofer = impulse_through({low_pass(FilterType::LinkwitzRiley, 2000.0, 4)}, 112, 1.0, 65536);
    const Signal tweeter = impulse_through({high_pass(FilterType::LinkwitzRiley, 2000.0, 4)}, 100, 2.0, 65536);
    for (auto _ : state) {
        benchmark::DoNotOptimize(auto_level({{{woofer}, {tweeter}}}, fs));
    }
}
BENCHMARK(auto_level_of_a_two_way);

} // namespace
} // namespace korvel::dsp::design_fixtures
