#pragma once

#include "base/function_ref.h"
#include "base/result.h"

#include <condition_variable>
#include <mutex>

namespace korvel::bem {

/// Calls `body(index)` for each index below `count` on the solver's own share of the cores. Once the calling thread's
/// stop token is raised it skips the rest, and fails with "cancelled".
Status for_each_until_stopped(std::size_t count, FunctionRef<void(std::size_t)> body);

/// Runs `body`, a task taken under `lock`, with the lock released. Should it throw, the work is marked `failed` and the
/// threads waiting on `ready` are woken, under the lock again, before the exception goes on to the loop.
template <class Body>
void run_unlocked(std::unique_lock<std::mutex>& lock, std::condition_variable& ready, bool& failed, const Body& body) {
    lock.unlock();
    try {
        body();
    } catch (...) {
        lock.lock();
        failed = true;
        ready.notify_all();
        throw;
    }
    lock.lock();
}

/// Runs `work`, whose parallel loops then use the solver's share of the cores. They do not look at the stop token: for
/// work such as a factorisation, which is either whole or of no use.
void run_on_solver_pool(FunctionRef<void()> work);

/// Runs `wait`, which waits for other work on the solver's share, with the calling thread's place in the share left to
/// that work meanwhile.
void wait_aside_on_solver_pool(FunctionRef<void()> wait);

/// While it lives, the calling thread's work on the solver's share takes the threads before that of other threads,
/// whose loops give them up after the task at hand: for a factorisation beside the assembly of the next system, which
/// keeps every thread the factorisation leaves idle busy.
class AheadOnSolverPool {
public:
    AheadOnSolverPool();
    ~AheadOnSolverPool();
    AheadOnSolverPool(const AheadOnSolverPool&) = delete;
    AheadOnSolverPool& operator=(const AheadOnSolverPool&) = delete;

private:
    bool outer_;
};

} // namespace korvel::bem
