#include "app/tests/support/commit_rig.h"
#include "base/clock.h"
#include "bench/support/goal.h"
#include "dsp/signal/sosfilt.h"
#include "engine/tests/support/loudspeakers.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {
namespace {

using namespace engine::fixtures;

/// Four drivers measured on axis, half a second long, each arriving later than the one below it and turning its
/// phase about its own frequency, so that where their sum is in phase depends on the crossovers; 4096 taps, the delays
/// kept aligned and the gains levelled.
project::Project tuned_four_way() {
    std::vector<project::Driver> drivers;
    for (std::size_t i = 0; i < 4; ++i) {
        const double turn_hz = 80.0 * std::pow(6.0, static_cast<double>(i));
        const dsp::Cascade phase{dsp::allpass2_biquad(turn_hz, 0.707, rate)};
        drivers.push_back(
            driver_at(i, dsp::sosfilt(pulse(100 + 12 * i, 0.5 + 0.2 * static_cast<double>(i), rate / 2), phase)));
    }
    project::Project project = four_way_loudspeaker(std::move(drivers));
    project.auto_align_delays = project.auto_level = true;
    return project;
}

double delays_ms(const project::Project& project) {
    double sum = 0.0;
    for (const project::Driver& driver : project.drivers())
        sum += std::abs(driver.time_delay_ms);
    return sum;
}

/// A crossover moved between 600 Hz and 1.2 kHz, which moves the aligned delays by a sample or more, committed with the
/// drivers levelled and aligned from the landed curves, and the recompute that the moved values ask for, until the edit
/// is at rest. The time is the edit's to rest; `ui_thread_T` what the frames spend on the interface's thread (the
/// commits, the steps and the landings); `delays_moved` the share of edits whose alignment moved a delay.
void aligned_crossover_edit(benchmark::State& state) {
    CommitRig app(tuned_four_way());
    app.settings.spectrum_points_idx = 2;
    app.edit([](project::Project&) {});
    double own_ms = 0.0;
    double moved = 0.0;
    for (auto _ : state) {
        std::vector<project::Driver>& drivers = app.project.speakers;
        cross_over(drivers[1], drivers[2], drivers[2].hp.freq == 600.0 ? 1200.0 : 600.0);
        app.editing.changed |= project::Change::Filters;
        app.editing.edit_reported = true;
        const double delays_before = delays_ms(app.project);
        for (int frames = 0;; ++frames) {
            const Stopwatch stopwatch;
            app.frame();
            own_ms += stopwatch.milliseconds();
            if (edits_at_rest(app.project, app.engine, app.editing, app.edits))
                break;
            if (frames > 10000) {
                state.SkipWithError("the edit never came to rest");
                break;
            }
            if (!app.engine.at_rest() && !(app.frames.next && *app.frames.next <= app.clock.now()))
                app.await_next_frame();
        }
        moved += delays_ms(app.project) != delays_before ? 1.0 : 0.0;
    }
    const auto iterations = static_cast<double>(state.iterations());
    // Two recomputes of an edit's: the one that it asks for, and the one that the tuning's moved values ask for.
    bench::goal_in_t(state, 200);
    bench::goal_at_most(state, "ui_thread_T", own_ms / iterations / bench::unit_ms(), 25);
    state.counters["delays_moved"] = moved / iterations;
}
BENCHMARK(aligned_crossover_edit)->Iterations(10)->UseRealTime();

} // namespace
} // namespace korvel::app
