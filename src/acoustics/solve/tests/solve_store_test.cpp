#include "acoustics/solve/solve_store.h"
#include "bem/lu.h"

#include "tests/support/threads.h"
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace korvel::acoustics {
namespace {

using namespace std::chrono_literals;

/// How long a test waits for a solve's thread: it runs at a lower priority, so that on a busy machine it may wait for
/// the processor long, and longer still under the thread sanitizer: the limit is for an idle machine, and grows with
/// the load. Only a stuck one runs it out.
constexpr auto patience = 60s;

EnclosureSolveDescription box(double width_mm) {
    return {.elements = {{.shape = SolveDisk{0.05}, .centre_mm = {0, 0, 150}, .normal = {0, 0, 1}}},
            .box_mm = {width_mm, 500, 300}};
}

/// Solves that end when the test lets them, or when they are stopped.
struct HeldSolves {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> started; ///< The widths, in order.
    std::size_t stopped = 0;     ///< The solves that ended on their stop token.
    bool released = false;

    SolveComputation computation() {
        return [this](const EnclosureSolveDescription& description,
                      SolveProgress&) -> std::expected<EnclosureTransfer, EdgeModelReason> {
            std::unique_lock lock(mutex);
            started.push_back(description.box_mm[0]);
            changed.notify_all();
            for (int polls = 0; polls < 5000 && !released && !stop_requested(); ++polls)
                changed.wait_for(lock, 2ms);
            if (stop_requested()) {
                ++stopped;
                return std::unexpected(Layout{"cancelled"});
            }
            return EnclosureTransfer{};
        };
    }
    void release() {
        const std::scoped_lock lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::size_t wait_started(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, testing_support::scaled(patience), [&] { return started.size() >= count; });
        return started.size();
    }
};

bool is_waiting(const EnclosureSolveStatus& status) {
    const auto* solving = std::get_if<Solving>(&status);
    return solving && solving->done == 0 && solving->total == solve_frequency_count;
}

bool is_solved(EnclosureSolveStore& store, const EnclosureSolveDescription& description, SolveClock::time_point now) {
    for (const testing_support::WaitLimit limit(patience); !limit.passed();) {
        if (std::holds_alternative<Solved>(store.request(description, false, now)))
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(SolveStore, ASolveStartsOnceItHasBeenWantedForAMoment) {
    HeldSolves held;
    EnclosureSolveStore store(std::nullopt, held.computation());
    const auto t0 = SolveClock::now();
    EXPECT_TRUE(is_waiting(store.request(box(300), false, t0)));
    EXPECT_TRUE(is_waiting(store.request(box(300), false, t0 + 290ms)));
    EXPECT_TRUE(held.started.empty());
    store.request(box(300), false, t0 + 300ms);
    EXPECT_EQ(held.wait_started(1), 1u);

    const std::uint64_t generation = enclosure_solve_generation;
    held.release();
    EXPECT_TRUE(is_solved(store, box(300), t0 + 310ms));
    EXPECT_GT(enclosure_solve_generation.load(), generation);
}

TEST(SolveStore, ARequestAtOnceStartsWithoutWaiting) {
    HeldSolves held;
    EnclosureSolveStore store(std::nullopt, held.computation());
    store.request(box(300), true, SolveClock::now());
    EXPECT_EQ(held.wait_started(1), 1u);
    held.release();
}

TEST(SolveStore, ASolveNobodyWantsIsStoppedForTheOneThatWaits) {
    HeldSolves held;
    EnclosureSolveStore store(std::nullopt, held.computation());
    auto now = SolveClock::now();
    store.request(box(300), true, now);
    ASSERT_EQ(held.wait_started(1), 1u);
    // Frames of 100 ms that ask only for another box: after more than 2 s the first is given up.
    for (int frame = 0; frame < 22; ++frame)
        store.request(box(400), false, now += 100ms);
    for (const testing_support::WaitLimit limit(patience); !limit.passed() && held.wait_started(0) < 2;) {
        std::this_thread::sleep_for(2ms);
        store.request(box(400), false, now += 2ms);
    }
    ASSERT_EQ(held.wait_started(2), 2u);
    EXPECT_EQ(held.started[1], 400.0);
    held.release();
    EXPECT_TRUE(is_solved(store, box(400), now));
}

TEST(SolveStore, TwoSolvesAskedForInTurnEveryFrameNeverStopEachOther) {
    HeldSolves held;
    EnclosureSolveStore store(std::nullopt, held.computation());
    auto now = SolveClock::now();
    store.request(box(300), true, now);
    ASSERT_EQ(held.wait_started(1), 1u);
    // Ten seconds of 100 ms frames, each asking for the other box than the last.
    for (int frame = 0; frame < 100; ++frame)
        store.request(box(frame % 2 == 0 ? 400 : 300), false, now += 100ms);
    held.release();
    EXPECT_TRUE(is_solved(store, box(300), now));
    const std::scoped_lock lock(held.mutex);
    EXPECT_EQ(held.stopped, 0u);
    EXPECT_EQ(held.started.front(), 300.0);
}

TEST(SolveStore, DestroyingTheStoreStopsTheRunningSolveAndJoinsItsThread) {
    // A real factorisation, far too long to end by itself before the store goes.
    std::atomic<bool> started = false;
    std::atomic<pid_t> solve_thread = 0;
    auto store = std::make_unique<EnclosureSolveStore>(
        std::nullopt,
        [&](const EnclosureSolveDescription&, SolveProgress&) -> std::expected<EnclosureTransfer, EdgeModelReason> {
            const std::size_t n = 3000;
            bem::Matrix<bem::c64> matrix(n, n), right_sides(n, 2);
            for (std::size_t row = 0; row < n; ++row) {
                matrix(row, row) = 2.0;
                matrix((row + 1) % n, row) = 1.0;
                right_sides(row, 0) = right_sides(row, 1) = 1.0;
            }
            solve_thread = gettid();
            started = true;
            const auto solution = bem::solve_system(std::move(matrix), std::move(right_sides));
            if (!solution)
                return std::unexpected(Layout{solution.error()});
            return EnclosureTransfer{};
        });
    store->request(box(300), true, SolveClock::now());
    for (const testing_support::WaitLimit limit(patience); !limit.passed() && !started;)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(20ms);
    store.reset();
    EXPECT_FALSE(std::filesystem::exists(sformat("/proc/self/task/{}", solve_thread.load())));
    EXPECT_EQ(std::ranges::count(testing_support::thread_names(), "abandonable"), 0);
}

TEST(SolveStore, OnlyTheTwelveLatestFinishedSolvesAreKept) {
    HeldSolves held;
    held.release();
    EnclosureSolveStore store(std::nullopt, held.computation());
    auto now = SolveClock::now();
    for (int i = 0; i < 13; ++i) {
        store.request(box(300 + i), true, now += 10ms);
        ASSERT_TRUE(is_solved(store, box(300 + i), now));
    }
    for (int i = 1; i < 13; ++i)
        EXPECT_TRUE(std::holds_alternative<Solved>(store.request(box(300 + i), false, now))) << i;
    EXPECT_EQ(held.started.size(), 13u);
    store.request(box(300), true, now += 10ms);
    EXPECT_EQ(held.wait_started(14), 14u);
    EXPECT_EQ(held.started.back(), 300.0);
}

} // namespace
} // namespace korvel::acoustics
