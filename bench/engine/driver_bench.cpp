#include "bench/support/goal.h"
#include "dsp/signal/sosfilt.h"
#include "engine/directivity/virtual_driver.h"
#include "engine/driver/offaxis.h"
#include "engine/driver/recompute.h"
#include "engine/driver/tests/support/measured_driver.h"

// The shares of the engine's goals that are spent inside the drivers: 72 angles, 65,536 points, 4096 taps.
namespace korvel::engine {
namespace {

project::RecomputeSettings large_settings() {
    return {.sample_rate = fixtures::rate, .n_taps = 4096, .fft_len = 65536, .smooth_idx = 3, .show_phase = true};
}

project::Driver polar_driver() {
    project::Driver driver = fixtures::measured_driver();
    for (int angle = 0; angle < 360; angle += 5) {
        const dsp::Cascade shading{dsp::high_shelf_biquad(3000.0, -angle / 20.0, 0.7, fixtures::rate)};
        dsp::Signal ir = dsp::sosfilt(fixtures::pulse(100, 1.0, 400), shading);
        ir.resize(24000);
        fixtures::measure(driver, {angle, 0}, std::move(ir));
    }
    fixtures::rebuild(driver);
    driver.has_lp_filter = true;
    driver.lp = {{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 2000.0}};
    driver.iir_filters = {.filters = std::vector(5, dsp::IIRFilter{.gain_db = -1.0}), .enabled = true};
    driver = recompute_filters(std::move(driver), large_settings());
    return driver;
}

void driver_crossover_edit(benchmark::State& state) {
    project::Driver driver = polar_driver();
    for (auto _ : state) {
        driver.lp.freq += 1.0;
        driver = recompute_filters(std::move(driver), large_settings());
    }
    bench::goal_in_t(state, 50);
}
BENCHMARK(driver_crossover_edit)->UseRealTime()->MeasureProcessCPUTime();

void driver_all_angles(benchmark::State& state) {
    project::Driver driver = polar_driver();
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, large_settings());
    for (auto _ : state)
        driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, large_settings());
    bench::goal_in_t(state, 300);
}
BENCHMARK(driver_all_angles)->UseRealTime()->MeasureProcessCPUTime();

void virtual_driver_and_index(benchmark::State& state) {
    project::Driver driver = polar_driver();
    driver = compute_offaxis_measurements(std::move(driver), MeasurementSelector::All, large_settings());
    const std::vector drivers(4, driver);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            directivity_index(*build_virtual_driver(drivers, {}, {fixtures::rate, 65536, 1.0 / 12})));
    bench::goal_in_t(state, 150);
}
BENCHMARK(virtual_driver_and_index)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
} // namespace korvel::engine
