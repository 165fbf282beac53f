#include "base/channel.h"
#include "base/job.h"
#include "base/parallel.h"
#include "base/thread.h"

#include <gmock/gmock.h>

#include <thread>

#include <numeric>

namespace korvel {
namespace {

int spin_until_stopped() {
    while (!stop_requested())
        std::this_thread::yield();
    return 7;
}

TEST(Parallel, NestedLoopsVisitEachIndexOnceAndPassExceptionsOn) {
    std::vector<std::size_t> sums;
    background_thread_pool().run([&] {
        sums = parallel_map(20, [](std::size_t row) {
            const auto cells = parallel_map(100, [&](std::size_t column) { return row + column; });
            return std::reduce(cells.begin(), cells.end());
        });
    });
    for (std::size_t row = 0; row < sums.size(); ++row)
        EXPECT_EQ(sums[row], 100 * row + 4950);
    EXPECT_THROW(parallel_for(100, [&](std::size_t index) { (void)sums.at(index); }), std::out_of_range);
}

TEST(Parallel, APoolOfThreeThreadsRunsNoMoreThanThreeBodiesAtOnceNestedLoopsIncluded) {
    std::atomic<int> running = 0, most = 0;
    const auto body = [&] {
        const int now = ++running;
        for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);)
            ;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --running;
    };
    ThreadPool pool("test-three", 3);
    pool.run([&] {
        EXPECT_EQ(parallel_thread_count(), 3U);
        parallel_for(40, [&](std::size_t) { parallel_for(8, [&](std::size_t) { body(); }); });
    });
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
    const ThreadLimit one(1);
    most = 0;
    parallel_for(40, [&](std::size_t) { body(); });
    EXPECT_EQ(most.load(), 1);
}

TEST(Job, WakesItsOwnerAndGivesItsOutcomeOnce) {
    Channel<bool> wake_ups;
    Job<int> job("answer", spin_until_stopped, [&] { wake_ups.send(true); });
    EXPECT_FALSE(job.poll());
    job.cancel();
    wake_ups.receive();
    EXPECT_EQ(job.poll().value().value(), 7);
    EXPECT_FALSE(job.poll());
    EXPECT_FALSE(job.active());
}

TEST(Job, ReportsEndingWithoutAResult) {
    Job<int> job("thrower", []() -> int { throw std::runtime_error("no luck"); });
    EXPECT_THAT(job.wait().error(), testing::HasSubstr("no luck"));
}

TEST(Job, IsCancelledWhenDroppedOrAbandoned) {
    std::atomic<int> ended = 0;
    const auto work = [&] { return ended += spin_until_stopped(); };
    Job<int>("dropped", work);
    Job<int>("abandoned", work).abandon();
    join_abandoned_jobs();
    EXPECT_EQ(ended, 14);
}

TEST(Job, AnAbandonedJobThatDoesNotStopIsWaitedForOnlyAsLongAsAsked) {
    // As a device call that never returns, and never looks at its stop token.
    std::atomic<bool> released = false;
    Job<int>("stuck", [&] {
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }).abandon();
    EXPECT_FALSE(join_abandoned_jobs_for(std::chrono::milliseconds(50)));
    released = true;
    EXPECT_TRUE(join_abandoned_jobs_for(std::chrono::seconds(60)));
}

TEST(StopToken, OnlyTheInnermostScopeCounts) {
    const StopToken outer;
    outer.raise();
    with_stop_token(outer, [] {
        EXPECT_FALSE(with_stop_token(StopToken(), stop_requested));
        EXPECT_TRUE(stop_requested());
    });
    EXPECT_FALSE(stop_requested());
}

TEST(StopToken, ACallThatCannotStopIsLeftBehind) {
    const StopToken token;
    const StopScope scope(token);
    EXPECT_EQ(run_abandonable([] { return 3; }).value(), 3);
    EXPECT_THROW((void)run_abandonable([]() -> int { throw std::range_error(""); }), std::range_error);

    const auto release = std::make_shared<Channel<int>>();
    const auto stuck = [=] {
        token.raise();
        return release->receive();
    };
    EXPECT_EQ(run_abandonable(stuck).error(), cancelled_text);
    release->close();
}

TEST(Channel, DeliversWhatWasQueuedBeforeClosing) {
    Channel<int> channel;
    channel.send(1);
    channel.close();
    EXPECT_FALSE(channel.send(2));
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_EQ(channel.receive(), std::nullopt);
}

} // namespace
} // namespace korvel
