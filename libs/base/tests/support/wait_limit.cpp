#include "base/tests/support/wait_limit.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace korvel::testing_support {

double slowdown() {
    double load = 0;
    const double cores = std::max(std::thread::hardware_concurrency(), 1U);
    const double busy = getloadavg(&load, 1) == 1 ? std::max(1.0, load / cores) : 1.0;
    return sanitizer_slowdown * busy;
}

Duration scaled(Duration idle) {
    return std::chrono::duration_cast<Duration>(idle * slowdown());
}

WaitLimit::WaitLimit(Duration idle) : started_(std::chrono::steady_clock::now()), idle_(idle), limit_(scaled(idle)) {}

bool WaitLimit::passed() const {
    const Duration waited = std::chrono::steady_clock::now() - started_;
    if (waited <= limit_)
        return false;
    limit_ = std::max(limit_, scaled(idle_));
    return waited > limit_;
}

} // namespace korvel::testing_support
