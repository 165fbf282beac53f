#include "dsp/design/clipping.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvel::dsp {
namespace {

constexpr std::uint32_t rate = 48000;

FilterChain gains(double fir, double iir) {
    return {.fir_taps = {fir}, .sections = {{.b0 = iir}}};
}

/// The peak that clips, or 0; the test signal's own is 0.5.
double clipped_peak(const ClippingJobBody& body) {
    return clipping_job_result(body, rate, 0.0).value_or(Clipping{}).peak;
}

ClippingJob job_with_gain(double gain) {
    const DriverClippingJob body{gains(gain, 1.0)};
    return {clipping_job_key(body, rate, 0.0), body};
}

void finish(ClippingCheckState& state) {
    while (!poll_clipping_results(state)) {
        std::this_thread::yield();
    }
}

TEST(Clipping, ReportsTheFirstCheckedStageThatClips) {
    EXPECT_EQ(clipped_peak(DriverClippingJob{{}, true}), 0.0);
    EXPECT_NEAR(clipped_peak(DriverClippingJob{gains(4.0, 0.25), true}), 2.0, 0.05);
    EXPECT_EQ(clipped_peak(DriverClippingJob{gains(4.0, 0.25), false}), 0.0);
    EXPECT_NEAR(clipped_peak(GlobalClippingJob{gains(4.0, 1.0), gains(8.0, 1.0)}), 2.0, 0.05);
    EXPECT_NEAR(clipped_peak(GlobalClippingJob{gains(1.0, 1.0), gains(2.0, 4.0)}), 4.0, 0.1);

    const Clipping clipping = chain_headroom(rate, gains(1.0, 1.0), true, -20.0, 0.5).value();
    EXPECT_NEAR(clipping.peak * std::pow(10.0, clipping.gain_db / 20.0), 0.095, 1e-12);
}

TEST(Clipping, ChecksEachChainOnceAndOneBatchAtATime) {
    ClippingCheckState state;
    EXPECT_FALSE(poll_clipping_results(state));
    start_clipping_check(state, rate, {}, {job_with_gain(1.0), job_with_gain(4.0), job_with_gain(4.0)}, 0.0);
    start_clipping_check(state, rate, {}, {job_with_gain(8.0)}, 0.0);
    finish(state);
    EXPECT_EQ(state.results.size(), 2);
    EXPECT_FALSE(state.results.at(job_with_gain(1.0).key));
    EXPECT_TRUE(state.results.at(job_with_gain(4.0).key));

    start_clipping_check(state, rate, {}, {job_with_gain(4.0)}, 0.0);
    EXPECT_FALSE(state.check.active());
}

TEST(Clipping, ForgetsOldChainsOnceThereAreMany) {
    const ClippingJob job = job_with_gain(1.0);
    ClippingCheckState state{.results = {{job.key, std::nullopt}}};
    for (std::uint64_t key = 0; key < 1024; ++key) {
        start_clipping_check(state, rate, {&job.key, 1}, {job}, 0.0);
        state.results[key] = std::nullopt;
    }
    EXPECT_EQ(state.results.size(), 1025);
    start_clipping_check(state, rate, {&job.key, 1}, {job}, 0.0);
    EXPECT_EQ(state.results.size(), 1);
}

} // namespace
} // namespace korvel::dsp
