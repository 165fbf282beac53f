#include "bem/solver_pool.h"

#include "base/parallel.h"
#include "base/stop_token.h"

namespace korvel::bem {

Status for_each_until_stopped(std::size_t count, FunctionRef<void(std::size_t)> body) {
    static ThreadPool pool("korvel-bem", 0, ThreadPool::Priority::Low);
    // The workers have no token of their own.
    const StopToken token = current_stop_token().value_or(StopToken());
    pool.run([&] {
        parallel_for(count, [&](std::size_t index) {
            if (!token.is_raised())
                body(index);
        });
    });
    return token.is_raised() ? fail(cancelled_text) : Status();
}

} // namespace korvel::bem
