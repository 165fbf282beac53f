#include "base/parallel.h"

#include "base/format.h"
#include "base/scope_exit.h"
#include "base/thread.h"

#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <future>

namespace korvel::inline base {
namespace {

using RangeBody = FunctionRef<void(std::size_t, std::size_t)>;

// The packaged oneTBB is not instrumented, so the thread sanitizer would see races in every loop.
#ifdef __SANITIZE_THREAD__
constexpr bool use_plain_threads = true;
#else
constexpr bool use_plain_threads = false;
#endif

thread_local bool pool_worker = false;
/// The name of the pool that this thread's loops run in, and the name that it last took as a worker.
thread_local std::string_view pool_name = "korvel-parallel";
thread_local std::string worker_name;
thread_local std::size_t plain_thread_count = 4;

void become_worker_of(std::string_view name) {
    static std::atomic<int> workers = 0;
    thread_local const int index = workers++;
    pool_worker = true;
    if (worker_name != name) {
        worker_name = name;
        pool_name = worker_name;
        set_thread_name(sformat("{}-{}", name, index));
    }
}

void run_on_plain_threads(std::size_t count, std::size_t grain, RangeBody body) {
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t begin; (begin = next.fetch_add(grain)) < count;)
            body(begin, std::min(begin + grain, count));
    };
    std::vector<std::future<void>> others;
    for (std::size_t index = 1; index < plain_thread_count && !pool_worker; ++index)
        others.push_back(std::async(std::launch::async, [&, name = pool_name] {
            become_worker_of(name);
            work();
        }));
    work();
    for (std::future<void>& other : others)
        other.get();
}

void run_on_workers(std::size_t count, std::size_t grain, RangeBody body) {
    const std::thread::id caller = std::this_thread::get_id();
    const std::string name(pool_name);
    // Isolated, so that a waiting thread cannot re-enter code that holds a lock or a scratch buffer further up.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain), [&](const auto& range) {
            if (std::this_thread::get_id() != caller)
                become_worker_of(name);
            body(range.begin(), range.end());
        });
    });
}

} // namespace

void build_global_thread_pool() {
    // Workers are started on demand, so keep each busy until the next has woken.
    parallel_for(parallel_thread_count(),
                 [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
}

void parallel_for_ranges(std::size_t count, std::size_t grain, RangeBody body) {
    grain = std::max<std::size_t>(grain, 1);
    if (count == 0)
        return;
    if (count <= grain)
        body(0, count);
    else if (use_plain_threads)
        run_on_plain_threads(count, grain, body);
    else
        run_on_workers(count, grain, body);
}

void parallel_for(std::size_t count, FunctionRef<void(std::size_t)> body) {
    parallel_for_ranges(count, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t index = begin; index < end; ++index)
            body(index);
    });
}

std::size_t parallel_thread_count() {
    return use_plain_threads ? plain_thread_count : static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
}

bool is_pool_worker() {
    return pool_worker;
}

struct ThreadPool::Arena {
    std::string name;
    int thread_count;
    tbb::task_arena::priority priority;
};

ThreadPool::ThreadPool(std::string_view name, std::size_t thread_count, Priority priority)
    : arena_(new Arena{
          std::string(name), thread_count == 0 ? tbb::info::default_concurrency() : static_cast<int>(thread_count),
          priority == Priority::Low ? tbb::task_arena::priority::low : tbb::task_arena::priority::normal}) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::run(FunctionRef<void()> work) {
    const ScopeExit restore(
        [name = std::exchange(pool_name, arena_->name),
         count = std::exchange(plain_thread_count, static_cast<std::size_t>(arena_->thread_count))] {
            pool_name = name;
            plain_thread_count = count;
        });
    if (use_plain_threads)
        return work();
    // An arena for each call keeps a place free for the caller, so the work stays on this thread with its stop token.
    tbb::task_arena(arena_->thread_count, 1, arena_->priority).execute(work);
}

ThreadPool& background_thread_pool() {
    static ThreadPool pool("korvel-background", 0, ThreadPool::Priority::Low);
    return pool;
}

} // namespace korvel::inline base
