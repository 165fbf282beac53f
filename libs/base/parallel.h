#pragma once

#include "base/function_ref.h"

#include <memory>
#include <string_view>
#include <vector>

// Data-parallel loops. The caller takes part and returns when all is done; an exception from the body reaches it.
// While it waits it picks up no other loop's work, so the interface thread is never caught in a background task.
// Workers that find no work sleep until a loop is opened.

namespace korvel::inline base {

/// Starts the global pool's threads. Call it early, from a thread of normal priority, which they inherit.
void build_global_thread_pool();

/// Calls `body(begin, end)` on pieces that cover 0 to `count`; a piece of at most `grain` is not split further.
/// Where the pieces end differs from run to run, so a result must not depend on it.
void parallel_for_ranges(std::size_t count, std::size_t grain, FunctionRef<void(std::size_t, std::size_t)> body);

/// Calls `body(index)` for each index below `count`.
void parallel_for(std::size_t count, FunctionRef<void(std::size_t)> body);

/// As `parallel_for`, with no more indexes at work at once than keep the sum of their `cost`s within `budget` (one
/// at least): for loops whose bodies each hold a buffer of their own that may be large. Indexes of the same width
/// (the budget over the cost, at most the threads) run as one loop, each width after the one before; where every
/// index fits the threads, that is one `parallel_for`.
void parallel_for_within(std::size_t count, std::size_t budget, FunctionRef<std::size_t(std::size_t)> cost,
                         FunctionRef<void(std::size_t)> body);

/// The results of `compute(index)` for each index below `count`, in order.
template <class Compute>
auto parallel_map(std::size_t count, Compute&& compute) {
    using Value = std::decay_t<std::invoke_result_t<Compute&, std::size_t>>;
    static_assert(!std::is_same_v<Value, bool>, "the elements of a vector<bool> cannot be written in parallel");
    std::vector<Value> results(count);
    parallel_for(count, [&](std::size_t index) { results[index] = compute(index); });
    return results;
}

/// The number of threads that a loop started here can use.
std::size_t parallel_thread_count();

/// Whether the calling thread is one of the pools' own.
bool is_pool_worker();

/// While it lives, no loop runs on more than `thread_count` threads: for tests and benchmarks that compare results or
/// speeds on a given number of threads.
class ThreadLimit {
public:
    explicit ThreadLimit(std::size_t thread_count);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    std::size_t previous_;
};

/// A share of the worker threads for the loops of one kind of work. Its runs side by side share it: all their threads
/// together, the threads that called `run` included, are never more than the limit of a run that lets one in.
class ThreadPool {
public:
    enum class Priority { Normal, Low };

    /// Workers are named `name` and an index while they work here. A thread count of 0 means one for each core.
    explicit ThreadPool(std::string_view name, std::size_t thread_count = 0, Priority priority = Priority::Normal);
    ~ThreadPool();

    /// Runs the work, whose loops then use this pool, and returns when it is done.
    void run(FunctionRef<void()> work);
    /// As `run`, at `priority` in place of the pool's own: beside a run of low priority, a run of normal priority
    /// takes the threads first, and those of the other leave its loops for it after the piece at hand.
    void run(FunctionRef<void()> work, Priority priority);

    /// Runs `wait`, which waits for the work of the pool's other runs, without counting the calling thread in the
    /// pool's threads meanwhile, so that the work it waits for can have its place. It is counted again afterwards, as
    /// the thread that opens a run is. A thread that no run of the pool counts just runs `wait`.
    void wait_aside(FunctionRef<void()> wait);

private:
    struct Arena;
    std::unique_ptr<Arena> arena_;
};

/// The pool for work that nobody is waiting for; workers leave it when another loop needs them.
ThreadPool& background_thread_pool();

} // namespace korvel::inline base
