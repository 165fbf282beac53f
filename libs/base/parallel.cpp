#include "base/parallel.h"

#include "base/format.h"
#include "base/scope_exit.h"
#include "base/thread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

// The workers sleep on a condition variable whenever no loop has a piece for them: a desktop program must not spin
// while the machine is busy with other work, and a loop limited to N threads keeps to N cores.

namespace korvel::inline base {
namespace {

using RangeBody = FunctionRef<void(std::size_t, std::size_t)>;

/// The threads at work at once in all the runs of one pool, side by side, their openers included; guarded by the
/// workers' mutex. No run of the pool lets in a helper while they are as many as its own limit.
struct Budget {
    std::size_t threads = 0;
    /// Those of them that help a loop of low priority, which a loop of the pool that waits for threads may ask to
    /// leave.
    std::size_t low_helpers = 0;
};

/// The threads that may work at once for the loops of one `ThreadPool::run`, or of one loop started outside any.
struct Context {
    std::string_view name;
    std::size_t limit;
    bool low_priority;
    /// The pool's budget, which the run shares with the pool's other runs; none for a loop outside every run.
    Budget* budget = nullptr;
    /// The threads at work in it, the one that opened it included; guarded by the workers' mutex.
    std::size_t threads = 1;

    /// Whether one more helper may join it. Under the workers' mutex.
    bool has_room() const { return threads < limit && (!budget || budget->threads < limit); }
    /// How many more helpers the pool's budget lets in. Under the workers' mutex.
    std::size_t budget_room() const { return limit - std::min(budget->threads, limit); }
};

/// One running loop: the pieces are handed out from `next`.
struct Loop {
    Context& context;
    std::size_t count, grain;
    RangeBody body;
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> failed = false;
    std::exception_ptr error;
    /// Guarded by the workers' mutex.
    std::size_t helpers = 0;
    std::size_t helpers_wanted = 0;
    /// The helpers of low-priority loops that it asked to leave them for it, and that have not left yet.
    std::size_t preemptions_asked = 0;
    std::condition_variable helpers_left;

    bool has_pieces() const { return next.load(std::memory_order_relaxed) < count; }
};

thread_local bool pool_worker = false;
thread_local std::string worker_name;
/// The context that this thread's loops run in; none outside every pool's run and every loop.
thread_local Context* current_context = nullptr;
/// The name that a thread outside every context gives to its loops' workers.
constexpr std::string_view default_name = "korvel-parallel";

std::atomic<std::size_t> thread_cap = std::numeric_limits<std::size_t>::max();

std::size_t core_count() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(CPU_COUNT(&cores), 1);
    return std::max(std::thread::hardware_concurrency(), 1U);
}

std::size_t default_limit() {
    static const std::size_t cores = core_count();
    return std::min(cores, thread_cap.load());
}

void become_worker_of(std::string_view name) {
    static std::atomic<int> workers = 0;
    thread_local const int index = workers++;
    if (worker_name != name) {
        worker_name = name;
        set_thread_name(sformat("{}-{}", name, index));
    }
}

/// Takes pieces until none is left, or, for a helper of a low-priority loop, until a loop of normal priority asks for
/// its place. A piece is a whole number of grains: about a quarter of an even share of what is left, so that the
/// first pieces are large and the last ones even out the threads' ends.
template <class LeaveEarly>
void take_pieces(Loop& loop, LeaveEarly&& leave_early) {
    const std::size_t share = 4 * std::max<std::size_t>(loop.context.limit, 1);
    for (std::size_t begin = loop.next.load(std::memory_order_relaxed); begin < loop.count;) {
        const std::size_t grains = std::max<std::size_t>((loop.count - begin) / loop.grain / share, 1);
        const std::size_t end = std::min(begin + grains * loop.grain, loop.count);
        if (!loop.next.compare_exchange_weak(begin, end, std::memory_order_relaxed))
            continue;
        try {
            loop.body(begin, end);
        } catch (...) {
            if (!loop.failed.exchange(true))
                loop.error = std::current_exception();
            loop.next.store(loop.count, std::memory_order_relaxed);
            return;
        }
        if (leave_early())
            return;
        begin = loop.next.load(std::memory_order_relaxed);
    }
}

/// The process's worker threads, never destroyed: a loop let go of at exit ends on them.
class Workers {
public:
    static Workers& get() {
        static Workers& workers = *new Workers(core_count() - 1);
        return workers;
    }

    /// Counts the thread that opens a run of a pool, and no longer when the run ends; a helper that the budget then
    /// has room for is woken.
    void enter(Budget& budget) {
        const std::lock_guard lock(mutex_);
        ++budget.threads;
    }

    void leave(Budget& budget) {
        {
            const std::lock_guard lock(mutex_);
            --budget.threads;
        }
        work_.notify_one();
    }

    /// Runs the loop on the calling thread and on as many workers as its context lets in.
    void run(Loop& loop) {
        const std::size_t pieces = (loop.count + loop.grain - 1) / loop.grain;
        open(loop, std::min(pieces - 1, threads_.size()));
        take_pieces(loop, [] { return false; });
        close(loop);
        if (loop.error)
            std::rethrow_exception(loop.error);
    }

private:
    explicit Workers(std::size_t count) {
        threads_.reserve(count);
        for (std::size_t index = 0; index < count; ++index)
            threads_.emplace_back([this] { serve(); }).detach();
    }

    void open(Loop& loop, std::size_t wanted) {
        if (wanted == 0)
            return;
        std::size_t woken;
        {
            const std::lock_guard lock(mutex_);
            loop.helpers_wanted = wanted;
            open_.push_back(&loop);
            woken = std::min(wanted, idle_);
            const Context& context = loop.context;
            // Where the pool's budget has room for fewer than the idle workers, only the helpers of the pool's other
            // runs can make more; openers that came in after those helpers make it overfull, by as many more.
            const std::size_t free = context.budget ? std::min(woken, context.budget_room()) : woken;
            const std::size_t leavers = free < woken ? context.budget->low_helpers : low_helpers_;
            const std::size_t over =
                context.budget ? context.budget->threads - std::min(context.budget->threads, context.limit) : 0;
            if (!context.low_priority && wanted > free) {
                loop.preemptions_asked = std::min(wanted - free + over, leavers);
                preemptions_.fetch_add(loop.preemptions_asked, std::memory_order_relaxed);
            }
        }
        for (std::size_t index = 0; index < woken; ++index)
            work_.notify_one();
    }

    void close(Loop& loop) {
        std::unique_lock lock(mutex_);
        const auto at = std::ranges::find(open_, &loop);
        if (at == open_.end())
            return;
        open_.erase(at);
        withdraw_preemptions(loop);
        loop.helpers_left.wait(lock, [&] { return loop.helpers == 0; });
    }

    /// Takes back what the loop asked for and no helper has given it yet. Under the mutex.
    void withdraw_preemptions(Loop& loop) {
        preemptions_.fetch_sub(loop.preemptions_asked, std::memory_order_relaxed);
        loop.preemptions_asked = 0;
    }

    /// A loop that can take one more helper, those of normal priority first, the oldest first. Under the mutex.
    Loop* loop_to_help() const {
        Loop* low = nullptr;
        for (Loop* loop : open_) {
            if (!loop->has_pieces() || loop->helpers >= loop->helpers_wanted || !loop->context.has_room())
                continue;
            if (!loop->context.low_priority)
                return loop;
            if (!low)
                low = loop;
        }
        return low;
    }

    /// Whether a helper of a low-priority loop should leave it for a loop of normal priority that waits for threads:
    /// any such loop, or one of the same pool, whose budget the helper's leave makes room in.
    /// The leave is counted against the oldest loop that asked, so that when a loop closes it takes back only what it
    /// was not given, and the requests of the loops still open stand.
    bool preempted(const Loop& mine) {
        if (preemptions_.load(std::memory_order_relaxed) == 0)
            return false;
        const std::lock_guard lock(mutex_);
        const auto asking = std::ranges::find_if(open_, [&](const Loop* loop) {
            const Budget* budget = loop->context.budget;
            return loop->preemptions_asked > 0 && (!budget || budget == mine.context.budget);
        });
        if (asking == open_.end())
            return false;
        --(*asking)->preemptions_asked;
        preemptions_.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    void serve() {
        pool_worker = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            Loop* loop = loop_to_help();
            if (!loop) {
                ++idle_;
                work_.wait(lock);
                --idle_;
                continue;
            }
            help(*loop, lock);
        }
    }

    void help(Loop& loop, std::unique_lock<std::mutex>& lock) {
        Context& context = loop.context;
        ++loop.helpers;
        ++context.threads;
        low_helpers_ += context.low_priority;
        if (context.budget) {
            ++context.budget->threads;
            context.budget->low_helpers += context.low_priority;
        }
        lock.unlock();
        become_worker_of(context.name);
        current_context = &context;
        if (context.low_priority)
            take_pieces(loop, [&] { return preempted(loop); });
        else
            take_pieces(loop, [] { return false; });
        current_context = nullptr;
        lock.lock();
        if (context.budget) {
            --context.budget->threads;
            context.budget->low_helpers -= context.low_priority;
        }
        low_helpers_ -= context.low_priority;
        --context.threads;
        if (--loop.helpers == 0)
            loop.helpers_left.notify_all();
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<Loop*> open_;
    std::size_t idle_ = 0;
    std::size_t low_helpers_ = 0;
    /// The sum of the open loops' `preemptions_asked`; changed under the mutex, read without it after each piece.
    std::atomic<std::size_t> preemptions_ = 0;
};

} // namespace

void build_global_thread_pool() {
    Workers::get();
}

void parallel_for_ranges(std::size_t count, std::size_t grain, RangeBody body) {
    grain = std::max<std::size_t>(grain, 1);
    if (count == 0)
        return;
    if (count <= grain) {
        body(0, count);
        return;
    }
    // A loop outside every context opens its own, which its nested loops then share.
    Context own{default_name, default_limit(), false};
    Context& context = current_context ? *current_context : own;
    const ScopeExit restore([previous = std::exchange(current_context, &context)] { current_context = previous; });
    if (context.limit <= 1) {
        for (std::size_t begin = 0; begin < count; begin += grain)
            body(begin, std::min(begin + grain, count));
        return;
    }
    Loop loop{.context = context, .count = count, .grain = grain, .body = body};
    Workers::get().run(loop);
}

void parallel_for(std::size_t count, FunctionRef<void(std::size_t)> body) {
    parallel_for_ranges(count, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t index = begin; index < end; ++index)
            body(index);
    });
}

void parallel_for_within(std::size_t count, std::size_t budget, FunctionRef<std::size_t(std::size_t)> cost,
                         FunctionRef<void(std::size_t)> body) {
    const std::size_t threads = parallel_thread_count();
    const auto width = [&](std::size_t index) {
        return std::clamp<std::size_t>(budget / std::max<std::size_t>(cost(index), 1), 1, threads);
    };
    for (std::size_t begin = 0; begin < count;) {
        const std::size_t lanes = width(begin);
        std::size_t end = begin + 1;
        while (end < count && width(end) == lanes)
            ++end;
        if (lanes == threads) {
            parallel_for(end - begin, [&](std::size_t index) { body(begin + index); });
        } else {
            // Each lane takes the next index as it finishes one, so that at most `lanes` are at work.
            std::atomic<std::size_t> next = begin;
            parallel_for(lanes, [&](std::size_t) {
                for (std::size_t index = next++; index < end; index = next++)
                    body(index);
            });
        }
        begin = end;
    }
}

std::size_t parallel_thread_count() {
    return current_context ? current_context->limit : default_limit();
}

bool is_pool_worker() {
    return pool_worker;
}

ThreadLimit::ThreadLimit(std::size_t thread_count)
    : previous_(thread_cap.exchange(std::max<std::size_t>(thread_count, 1))) {}

ThreadLimit::~ThreadLimit() {
    thread_cap.store(previous_);
}

struct ThreadPool::Arena {
    std::string name;
    std::size_t thread_count;
    Priority priority;
    Budget budget;
};

ThreadPool::ThreadPool(std::string_view name, std::size_t thread_count, Priority priority)
    : arena_(new Arena{std::string(name), thread_count, priority, {}}) {}

ThreadPool::~ThreadPool() = default;

void ThreadPool::run(FunctionRef<void()> work) {
    run(work, arena_->priority);
}

void ThreadPool::run(FunctionRef<void()> work, Priority priority) {
    // A context for each call keeps the work on this thread, with its stop token, and gives it its own share.
    const std::size_t own = arena_->thread_count == 0 ? default_limit() : arena_->thread_count;
    Context context{arena_->name, std::min({own, default_limit(), parallel_thread_count()}), priority == Priority::Low,
                    &arena_->budget};
    // A run inside one of the same pool is on a thread that the budget counts already.
    const bool counted = current_context && current_context->budget == &arena_->budget;
    if (!counted)
        Workers::get().enter(arena_->budget);
    const ScopeExit restore([&, previous = std::exchange(current_context, &context)] {
        current_context = previous;
        if (!counted)
            Workers::get().leave(arena_->budget);
    });
    work();
}

void ThreadPool::wait_aside(FunctionRef<void()> wait) {
    if (!current_context || current_context->budget != &arena_->budget) {
        wait();
        return;
    }
    Workers::get().leave(arena_->budget);
    const ScopeExit counted_again([&] { Workers::get().enter(arena_->budget); });
    wait();
}

ThreadPool& background_thread_pool() {
    static ThreadPool pool("korvel-background", 0, ThreadPool::Priority::Low);
    return pool;
}

} // namespace korvel::inline base
