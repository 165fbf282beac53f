#include "base/tests/support/abandoned_jobs.h"
#include "dsp/design/iir_set.h"
#include "dsp/signal/sosfilt.h"
#include "engine/auto_eq/runner.h"
#include "engine/driver/tests/support/measured_driver.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace korvel::engine {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

constexpr AutoEqTarget woofer{0};
constexpr AutoEqTarget global = AutoEqTarget::global();

dsp::Signal bump(double gain_db) {
    return dsp::sosfilt(pulse(100), dsp::Cascade{dsp::peaking_biquad(1000.0, gain_db, 2.0, rate)});
}

/// How far the filters bring 1 kHz below the treble.
double cut_db(std::span<const dsp::IIRFilter> filters) {
    const std::vector<double> levels = dsp::iir_set_magnitude_db(filters, std::array{1000.0, 8000.0}, rate);
    return levels[1] - levels[0];
}

class AutoEqRunner : public testing::Test {
protected:
    AutoEqRunner() {
        project.speakers[0] = measured_driver(bump(5.0));
        project.speakers[0].auto_eq.params.max_filters = project.auto_eq.params.max_filters = 3;
    }

    /// Polls once, and the project takes what it found, as the commit does; what that changed adds up in `changed`.
    std::optional<Instant> poll() {
        const AutoEqPolled polled = poll_auto_eq_jobs(queue, project, frame);
        changed |= project::apply_auto_eq_landing(project, polled.landed);
        return polled.next_poll;
    }

    void run_to_the_end() {
        while (poll())
            std::this_thread::sleep_for(1ms);
    }

    project::Project project = project::project_of(2);
    project::Change changed = project::Change::None;
    AutoEqQueue queue;
    bool global_input_changed = false;
    acoustics::RoomAnalysisCache room_analysis;
    AutoEqPoll frame{.fft_len = 16384,
                     .total_ir = bump(4.0),
                     .global_input_changed = global_input_changed,
                     .room_analysis = room_analysis};
};

TEST_F(AutoEqRunner, EqualisesADriverAndTheSumAndKeepsLockedFilters) {
    const dsp::IIRFilter locked{.gain_db = -2.0, .q = 2.0, .locked = true, .include_in_optimization = true};
    dsp::AutoEqFilters& auto_eq = project.speakers[0].auto_eq;
    auto_eq.filters = {locked, {.freq = 50.0, .gain_db = 9.0}};
    frame.user_is_interacting = true;
    for (const AutoEqTarget target : {woofer, global, AutoEqTarget{1}, AutoEqTarget{7}})
        take_auto_eq_ask(queue, {.kind = project::AutoEqAsk::Kind::Now, .driver = target.driver}, frame.now);
    run_to_the_end();

    EXPECT_TRUE(auto_eq.enabled && project.auto_eq.enabled);
    EXPECT_EQ(changed, project::Change::Filters);
    EXPECT_LE(auto_eq.filters.size(), 3u);
    EXPECT_EQ(auto_eq.filters.back(), locked);
    EXPECT_NEAR(cut_db(auto_eq.filters), 5.0, 0.6);
    EXPECT_NEAR(cut_db(project.auto_eq.filters), 4.0, 0.6);
    EXPECT_EQ(project.auto_eq_sos, dsp::iir_set_sections(project.auto_eq.filters, rate));
    EXPECT_FALSE(project.speakers[1].auto_eq.enabled);
}

TEST_F(AutoEqRunner, ChangedInputsWaitForTheRecomputeTheSettlingTimeAndTheUser) {
    project.auto_eq.params.auto_generate = true;
    global_input_changed = project.speakers[0].auto_eq_input_changed = true;
    frame.recompute_busy = true;
    EXPECT_FALSE(poll());
    frame.recompute_busy = false;
    poll();
    EXPECT_FALSE(global_input_changed || project.speakers[0].auto_eq_input_changed || queue.is_pending(woofer));

    frame.now += 100ms;
    schedule_auto_eq_if_auto_generate(queue, project, global, frame.now);
    frame.now += 249ms;
    EXPECT_EQ(poll(), frame.now + 1ms);
    frame.now += 1ms;
    frame.user_is_interacting = true;
    poll();
    EXPECT_EQ(queue.pending.size(), 1u);
    frame.user_is_interacting = false;
    poll();
    EXPECT_FALSE(queue.is_pending(global));
    run_to_the_end();
    EXPECT_TRUE(project.auto_eq.enabled);
}

TEST_F(AutoEqRunner, CancellingTouchesOneTargetAndAResetAll) {
    for (const AutoEqTarget target : {woofer, global})
        spawn_auto_eq_worker(queue, target, {}, {.impulse = bump(5.0), .fft_length = 16384, .sample_rate = rate}, {});
    take_auto_eq_ask(queue, {.kind = project::AutoEqAsk::Kind::Cancel, .driver = woofer.driver}, frame.now);
    EXPECT_FALSE(queue.is_running(woofer) || queue.is_pending(woofer));
    EXPECT_TRUE(queue.is_running(global));

    take_auto_eq_ask(queue, {.kind = project::AutoEqAsk::Kind::AfterSettling, .driver = woofer.driver}, frame.now);
    take_auto_eq_ask(queue, {.kind = project::AutoEqAsk::Kind::Reset}, frame.now);
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.auto_eq_generation, 1u);
    join_abandoned_jobs();
}

TEST_F(AutoEqRunner, AResultLandsOnlyOnWhatItStartedFrom) {
    const FinishedAutoEqJob finished{{woofer, project.speakers[0].auto_eq.params, {}, 0}, {.filters = {{}}}};
    const std::function<void(project::Project&)> edits[] = {
        [](auto& p) { p.speakers[0].auto_eq.params.auto_generate = true; },
        [](auto& p) { p.speakers[0].auto_eq.filters.emplace_back(); },
        [](auto& p) { p.n_speakers = 0; },
    };
    for (const auto& edit : edits) {
        project::Project edited = project;
        edit(edited);
        EXPECT_EQ(landed_filters(auto_eq_of(edited, woofer), 0, finished), std::nullopt);
    }
    EXPECT_EQ(landed_filters(auto_eq_of(project, woofer), 1, finished), std::nullopt);
    EXPECT_EQ(landed_filters(auto_eq_of(project, woofer), 0, finished), finished.result.filters);
}

TEST(AutoEqJobStep, AnAverageIsSeenThroughTheCorrectionThatComesFirst) {
    AutoEqJobInput input{.params = {.max_filters = 2, .use_listening_window = true},
                         .pre_iir_impulse = bump(-3.0),
                         .impulse = pulse(100),
                         .directions = {{{0, 0}, bump(6.0)}, {{10, 0}, bump(6.0)}},
                         .global = true,
                         .fft_length = 16384,
                         .sample_rate = rate};
    EXPECT_NEAR(cut_db(auto_eq_job_step(input)->filters), 3.0, 0.6);
    input.directions.pop_back();
    EXPECT_NEAR(cut_db(auto_eq_job_step(input)->filters), -3.0, 0.6);
    input.impulse = {};
    EXPECT_FALSE(auto_eq_job_step(input));
    input.params.max_filters = 0;
    EXPECT_EQ(auto_eq_job_step(input), (dsp::AutoEqResult{.converged = true}));
}

} // namespace
} // namespace korvel::engine
