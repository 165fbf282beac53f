#include "bem/solver_pool.h"

#include "base/parallel.h"
#include "base/stop_token.h"

#include <utility>

namespace korvel::bem {
namespace {

ThreadPool& solver_pool() {
    // Never destroyed: a solve that was let go of goes on until it ends, which may be after the process began to exit.
    static ThreadPool& pool = *new ThreadPool("korvel-bem", 0, ThreadPool::Priority::Low);
    return pool;
}

thread_local bool ahead = false;

void run_on_pool(FunctionRef<void()> work) {
    solver_pool().run(work, ahead ? ThreadPool::Priority::Normal : ThreadPool::Priority::Low);
}

} // namespace

Status for_each_until_stopped(std::size_t count, FunctionRef<void(std::size_t)> body) {
    // The workers have no token of their own.
    const StopToken token = current_stop_token().value_or(StopToken());
    run_on_pool([&] {
        parallel_for(count, [&](std::size_t index) {
            if (!token.is_raised())
                body(index);
        });
    });
    return token.is_raised() ? fail(cancelled_text) : Status();
}

void run_on_solver_pool(FunctionRef<void()> work) {
    run_on_pool(work);
}

void wait_aside_on_solver_pool(FunctionRef<void()> wait) {
    solver_pool().wait_aside(wait);
}

AheadOnSolverPool::AheadOnSolverPool() : outer_(std::exchange(ahead, true)) {}

AheadOnSolverPool::~AheadOnSolverPool() {
    ahead = outer_;
}

} // namespace korvel::bem
