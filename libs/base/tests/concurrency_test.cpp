#include "base/channel.h"
#include "base/job.h"
#include "base/parallel.h"
#include "base/tests/support/abandoned_jobs.h"
#include "base/tests/support/wait_limit.h"
#include "base/thread.h"

#include <gmock/gmock.h>

#include <cmath>
#include <condition_variable>
#include <ctime>
#include <latch>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

int spin_until_stopped() {
    while (!stop_requested())
        std::this_thread::yield();
    return 7;
}

/// The processor time that all the process's threads have taken so far, in seconds.
double process_cpu_s() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// Work that keeps a thread busy for some tens of microseconds.
double busy_work(std::size_t seed) {
    double sum = 0.0;
    for (std::size_t i = 0; i < 20000; ++i)
        sum += std::sqrt(static_cast<double>(i + seed));
    return sum;
}

/// A loop of the background pool, on a thread of its own, whose every thread holds on to its piece until the test lets
/// that thread go on: a test can then tell whether a thread it lets go leaves the loop or takes its next piece.
class HeldBackgroundLoop {
public:
    HeldBackgroundLoop()
        : opener_([this] {
              background_thread_pool().run([this] {
                  std::size_t pieces = 0;
                  note([&] { pieces = 4 * (width_ = parallel_thread_count()); });
                  // Fewer pieces than four for each thread are each handed out alone.
                  parallel_for(pieces, [this](std::size_t) { hold(); });
              });
          }) {}

    HeldBackgroundLoop(const HeldBackgroundLoop&) = delete;
    HeldBackgroundLoop& operator=(const HeldBackgroundLoop&) = delete;

    ~HeldBackgroundLoop() {
        note([&] { ended_ = true; });
        opener_.join();
    }

    /// Runs `change` with the loop's state locked, and wakes whoever waits on it.
    template <class Change>
    void note(Change&& change) {
        {
            const std::scoped_lock lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    /// Waits until `ready()`, run with the state locked, holds; false if it does not within a limit that only a
    /// stuck wait runs out.
    template <class Ready>
    bool wait_until(Ready&& ready) {
        const testing_support::WaitLimit limit(30s);
        std::unique_lock lock(mutex_);
        while (!ready())
            if (changed_.wait_for(lock, 50ms) == std::cv_status::timeout && limit.passed())
                return ready();
        return true;
    }

    /// Waits until each thread that the loop may use holds a piece; the number of them.
    std::size_t wait_until_every_thread_holds() {
        const bool all = wait_until([&] { return width_ > 0 && holding_count() == width_; });
        EXPECT_TRUE(all) << "of " << width_ << " threads, " << holding_count() << " held a piece";
        return width_;
    }

    /// A worker that the loop borrowed and that now holds a piece.
    std::thread::id holding_helper() {
        const std::scoped_lock lock(mutex_);
        for (const auto& [id, thread] : threads_)
            if (thread.holding && id != opener_.get_id())
                return id;
        ADD_FAILURE() << "no helper of the background loop holds a piece";
        return {};
    }

    /// Lets the thread end the piece it holds, and gives the number of pieces that it has held so far.
    std::size_t let_go(std::thread::id id) {
        std::size_t held = 0;
        note([&] {
            ++threads_[id].passes;
            held = threads_[id].held;
        });
        return held;
    }

    /// Whether the thread holds a piece beyond the first `held`. With the state locked.
    bool holds_after(std::thread::id id, std::size_t held) const {
        const auto thread = threads_.find(id);
        return thread != threads_.end() && thread->second.holding && thread->second.held > held;
    }

private:
    struct Thread {
        std::size_t held = 0;
        std::size_t passes = 0;
        bool holding = false;
    };

    std::size_t holding_count() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(threads_, [](const auto& t) { return t.second.holding; }));
    }

    void hold() {
        std::unique_lock lock(mutex_);
        Thread& thread = threads_[std::this_thread::get_id()];
        ++thread.held;
        thread.holding = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return ended_ || thread.passes > 0; });
        if (thread.passes > 0)
            --thread.passes;
        thread.holding = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::thread::id, Thread> threads_;
    std::size_t width_ = 0;
    bool ended_ = false;
    std::thread opener_;
};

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
    const ThreadLimit one(1);
    most = 0;
    parallel_for(40, [&](std::size_t) { body(); });
    EXPECT_EQ(most.load(), 1);
}

TEST(Parallel, ALoopWithinABudgetHoldsNoMoreAtOnceThanItAndVisitsEachIndexOnce) {
    // Costs that rise from a fraction of the budget to beyond it, as the widths of bands do.
    constexpr std::size_t budget = 1000;
    std::vector<std::size_t> costs;
    for (const std::size_t cost : {1, 30, 90, 200, 260, 400, 999, 1000, 1500, 40, 5000})
        costs.insert(costs.end(), 12, cost);
    std::vector<std::atomic<int>> visits(costs.size());
    std::atomic<std::size_t> held = 0, most = 0;
    std::atomic<int> running = 0, most_running = 0;
    parallel_for_within(
        costs.size(), budget, [&](std::size_t index) { return costs[index]; },
        [&](std::size_t index) {
            ++visits[index];
            // A body over the budget runs alone; the others keep together within it.
            const std::size_t now = held += std::min(costs[index], budget);
            for (std::size_t seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);)
                ;
            const int together = ++running;
            for (int seen = most_running.load();
                 seen < together && !most_running.compare_exchange_weak(seen, together);)
                ;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            --running;
            held -= std::min(costs[index], budget);
        });
    EXPECT_TRUE(std::ranges::all_of(visits, [](const std::atomic<int>& count) { return count == 1; }));
    EXPECT_LE(most.load(), budget);
    EXPECT_LE(most_running.load(), static_cast<int>(parallel_thread_count()));
    if (parallel_thread_count() > 1) {
        EXPECT_GT(most_running.load(), 1);
    }
}

TEST(Parallel, IdleWorkersTakeNoProcessorTimeWhileTheyWait) {
    std::vector<double> sums(64 * parallel_thread_count());
    parallel_for(sums.size(), [&](std::size_t index) { sums[index] = busy_work(index); });
    const double before = process_cpu_s();
    std::this_thread::sleep_for(1s);
    // A worker that yielded in turn with the other programs would take a good share of a core.
    EXPECT_LT(process_cpu_s() - before, 0.1) << "seconds of processor time over a second without work";
}

TEST(Parallel, ALoopLimitedToSomeThreadsKeepsAsManyCoresBusyAtMost) {
    for (const std::size_t limit : {1, 3}) {
        ThreadPool pool("test-limit", limit);
        std::vector<double> sums(100 * 40);
        const auto start = std::chrono::steady_clock::now();
        const double before = process_cpu_s();
        pool.run([&] {
            parallel_for(100, [&](std::size_t row) {
                parallel_for(40, [&](std::size_t column) { sums[row * 40 + column] = busy_work(row + column); });
            });
        });
        const double cpu_s = process_cpu_s() - before;
        const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The threads of the loop take at most their own time each, whatever else the machine runs.
        EXPECT_LE(cpu_s, (static_cast<double>(limit) + 0.25) * wall_s) << limit << " threads";
    }
}

/// Counts the bodies running at once, and the most seen.
struct Crowd {
    std::atomic<int> running = 0, most = 0;

    void enter() {
        const int now = ++running;
        for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);)
            ;
    }
};

TEST(Parallel, RunsOfOnePoolSideBySideShareItsThreads) {
    ThreadPool pool("test-shared", 3);
    Crowd crowd;
    // Each run's loop opens once all three have begun: a run's own thread always works, even beyond the limit.
    std::latch begun(3);
    const auto run = [&] {
        pool.run([&] {
            begun.arrive_and_wait();
            parallel_for(60, [&](std::size_t) {
                crowd.enter();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                --crowd.running;
            });
        });
    };
    { const std::jthread first(run), second(run), third(run); }
    EXPECT_LE(crowd.most.load(), 3);
}

/// Whether a loop of two bodies, each of which waits for the other up to a limit, had two threads at once: on its
/// opener alone the first would never end.
bool has_two_threads_at_once() {
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    bool waited_out = false;
    parallel_for(2, [&](std::size_t) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        const testing_support::WaitLimit limit(5s);
        while (threads.size() < 2 && !limit.passed())
            arrived.wait_for(lock, 10ms);
        waited_out |= threads.size() < 2;
    });
    return !waited_out;
}

TEST(Parallel, ARunOfNormalPriorityBesideALowOneOfThePoolTakesItsThreads) {
    if (parallel_thread_count() < 3)
        GTEST_SKIP() << "too few cores for a helper beside the two openers";
    ThreadPool pool("test-ahead", 3, ThreadPool::Priority::Low);
    std::atomic<bool> low_busy = false, done = false;
    // A low run that keeps the pool's every thread busy until the other run ends, in pieces of one body each, as a
    // loop of fewer bodies than four for each thread hands them out.
    std::jthread low([&] {
        pool.run([&] {
            parallel_for(11, [&](std::size_t) {
                low_busy = true;
                if (!done)
                    std::this_thread::sleep_for(100ms);
            });
        });
    });
    while (!low_busy)
        std::this_thread::yield();
    bool helped = false;
    pool.run([&] { helped = has_two_threads_at_once(); }, ThreadPool::Priority::Normal);
    done = true;
    EXPECT_TRUE(helped) << "no thread of the low run left it for the other";
}

TEST(Parallel, AThreadThatWaitsAsideLeavesItsPlaceInThePoolToTheWorkItWaitsFor) {
    if (parallel_thread_count() < 2)
        GTEST_SKIP() << "one core: no worker to help the second run";
    ThreadPool pool("test-aside", 2);
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false, done = false, helped = false;
    // A run whose thread waits for the other run's loop, which needs both threads of the pool at once.
    std::jthread waiter([&] {
        pool.run([&] {
            pool.wait_aside([&] {
                std::unique_lock lock(mutex);
                waiting = true;
                changed.notify_all();
                changed.wait(lock, [&] { return done; });
            });
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting; });
    }
    pool.run([&] { helped = has_two_threads_at_once(); });
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    EXPECT_TRUE(helped) << "the waiting thread kept its place in the pool";
}

TEST(Parallel, ABackgroundLoopGivesUpAThreadToEachLoopThatWaitsForOne) {
    HeldBackgroundLoop background;
    if (background.wait_until_every_thread_holds() < 2)
        GTEST_SKIP() << "one core: no worker to hand over";
    // Every worker is taken by the background loop, so a loop of normal priority that wants one has to have it handed
    // over: the worker that is let go leaves the background loop when the piece it held ends.
    std::size_t held = 0;
    const auto helped = [&](std::thread::id& helper) {
        const std::thread::id lent = background.holding_helper();
        held = background.let_go(lent);
        background.wait_until([&] { return helper != std::thread::id() || background.holds_after(lent, held); });
        return helper != std::thread::id();
    };
    std::thread::id first_helper, second_helper;
    bool second_open = false, first_closed = false, second_helped = false;
    std::thread second_opener;
    parallel_for(2, [&](std::size_t index) {
        if (index == 1) {
            background.note([&] { first_helper = std::this_thread::get_id(); });
            return;
        }
        if (!helped(first_helper))
            return;
        // The helper goes back to the background loop, and a second loop asks for one while the first is still open.
        background.wait_until([&] { return background.holds_after(first_helper, held); });
        second_opener = std::thread([&] {
            parallel_for(2, [&](std::size_t second_index) {
                if (second_index == 1) {
                    background.note([&] { second_helper = std::this_thread::get_id(); });
                    return;
                }
                background.note([&] { second_open = true; });
                background.wait_until([&] { return first_closed; });
                second_helped = helped(second_helper);
            });
        });
        background.wait_until([&] { return second_open; });
    });
    EXPECT_NE(first_helper, std::this_thread::get_id()) << "the first loop ran on its opener alone";
    background.note([&] { first_closed = true; });
    if (second_opener.joinable())
        second_opener.join();
    EXPECT_TRUE(second_helped) << "the second loop's request went when the first loop closed";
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

TEST(Channel, DeliversWhatWasQueuedBeforeClosing) {
    Channel<int> channel;
    channel.send(1);
    channel.close();
    EXPECT_FALSE(channel.send(2));
    // Closed, yet not done with: a receiver that looks for the end only after a receive that found nothing still
    // takes what came in between.
    EXPECT_TRUE(channel.is_closed());
    EXPECT_FALSE(channel.exhausted());
    EXPECT_EQ(channel.receive(), 1);
    EXPECT_TRUE(channel.exhausted());
    EXPECT_EQ(channel.receive(), std::nullopt);
}

} // namespace
} // namespace korvel
