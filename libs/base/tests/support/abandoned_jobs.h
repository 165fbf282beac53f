#pragma once

#include "base/job.h"

#include <chrono>

namespace korvel::inline base {

/// Waits, however long it takes, for the jobs that were abandoned, so that a test or a benchmark ends with none of
/// its work still running. The program itself waits a bounded time (`join_abandoned_jobs_for`).
inline void join_abandoned_jobs() {
    while (!join_abandoned_jobs_for(std::chrono::hours(1))) {
    }
}

} // namespace korvel::inline base
