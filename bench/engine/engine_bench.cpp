#include "bench/support/goal.h"
#include "dsp/signal/sosfilt.h"
#include "engine/jobs/driver_recompute.h"
#include "engine/tests/support/headless_engine.h"
#include "engine/tests/support/loudspeakers.h"
#include "engine/totals/room_average.h"

#include <random>
#include <thread>

namespace korvel::engine {
namespace {

using namespace fixtures;

/// An arrival followed by noise that decays by 60 dB.
dsp::Signal decaying_response(std::size_t length, std::size_t arrival, double gain, std::mt19937& random) {
    std::normal_distribution noise(0.0, 0.01 * gain);
    dsp::Signal ir = pulse(arrival, gain, length);
    for (std::size_t i = arrival + 1; i < length; ++i)
        ir[i] = noise(random) * dsp::db_to_amplitude(-60.0 * static_cast<double>(i) / static_cast<double>(length));
    return ir;
}

/// Four drivers at 72 angles each, half a second long, with 4096 taps.
project::Project four_way() {
    std::mt19937 random(1);
    std::vector<AnglePair> directions = both_orbits(10);
    directions.insert(directions.end(), {{5, 0}, {-5, 0}});
    std::vector<project::Driver> drivers;
    for (std::size_t i = 0; i < 4; ++i) {
        drivers.push_back(driver_at(i));
        measure_directions(drivers[i], directions, [&](AnglePair angles) {
            return decaying_response(rate / 2, 100, 0.2 + dipole_gain(angles), random);
        });
    }
    project::Project project = four_way_loudspeaker(std::move(drivers));
    project.show_early_reflections = project.show_sound_power = true;
    return project;
}

/// The four-way at rest, with 65,536-point spectra.
HeadlessEngine& rested_four_way() {
    static HeadlessEngine rig(four_way());
    rig.settings.spectrum_points_idx = 2;
    rig.settle();
    return rig;
}

/// Moves the upper crossover, which changes two drivers.
void edit_crossover(HeadlessEngine& rig) {
    std::vector<project::Driver>& drivers = rig.project.speakers;
    cross_over(drivers[2], drivers[3], drivers[3].hp.freq + 1.0);
    rig.project.need_update = true;
}

/// Drives the engine as during a drag until the on-axis curves have landed; returns the time spent in it.
double land_on_axis_ms(HeadlessEngine& rig) {
    for (double own_ms = 0.0;; rig.await_next_frame()) {
        const Stopwatch stopwatch;
        rig.step();
        own_ms += stopwatch.milliseconds();
        if (!rig.engine.recompute_busy())
            return own_ms;
    }
}

void crossover_edit(benchmark::State& state) {
    HeadlessEngine& rig = rested_four_way();
    double own_ms = 0.0;
    for (auto _ : state) {
        edit_crossover(rig);
        own_ms += land_on_axis_ms(rig);
    }
    bench::goal_in_t(state, 100);
    bench::goal_at_most(state, "ui_thread_T", own_ms / static_cast<double>(state.iterations()) / bench::unit_ms(), 25);
}
BENCHMARK(crossover_edit)->Iterations(20)->UseRealTime();

/// With as many drivers changed as the argument says.
void offaxis_pass(benchmark::State& state) {
    HeadlessEngine& rig = rested_four_way();
    for (auto _ : state) {
        for (project::Driver& driver : rig.project.drivers().last(static_cast<std::size_t>(state.range(0))))
            driver.gain -= 0.1;
        edit_crossover(rig);
        land_on_axis_ms(rig);
        const Stopwatch stopwatch;
        rig.settle();
        state.SetIterationTime(stopwatch.seconds());
    }
    bench::goal_in_t(state, 1500);
}
BENCHMARK(offaxis_pass)->Arg(2)->Arg(4)->Iterations(3)->UseManualTime();

/// The edit that cancels a pass under way is held to the same goal as any other.
void crossover_edit_during_offaxis_pass(benchmark::State& state) {
    HeadlessEngine& rig = rested_four_way();
    for (auto _ : state) {
        edit_crossover(rig);
        rig.run_until([&] { return rig.engine.work_under_way().offaxis; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const Stopwatch stopwatch;
        edit_crossover(rig);
        land_on_axis_ms(rig);
        state.SetIterationTime(stopwatch.seconds());
    }
    rig.settle();
    bench::goal_in_t(state, 100);
}
BENCHMARK(crossover_edit_during_offaxis_pass)->Iterations(10)->UseManualTime();

void compare_job_keys(benchmark::State& state) {
    const HeadlessEngine& rig = rested_four_way();
    for (auto _ : state)
        benchmark::DoNotOptimize(drivers_needing_recompute(rig.project, recompute_settings(rig.project, rig.settings)));
    bench::goal_in_t(state, 1);
}
BENCHMARK(compare_job_keys)->Iterations(1000);

/// Fifty positions of 65,536 samples, with their shared phase.
void room_average(benchmark::State& state) {
    std::mt19937 random(2);
    const dsp::Cascade source{dsp::allpass2_biquad(80.0, 0.707, rate)};
    std::vector<dsp::Signal> positions;
    for (std::size_t i = 0; i < 50; ++i)
        positions.push_back(dsp::sosfilt(decaying_response(65536, 300 + 7 * i, 1.0, random), source));
    const std::vector<dsp::SignalView> irs(positions.begin(), positions.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(room_shared_phase_average(irs, rate));
    bench::goal_in_t(state, 400);
}
BENCHMARK(room_average)->Iterations(3)->UseRealTime();

} // namespace
} // namespace korvel::engine
