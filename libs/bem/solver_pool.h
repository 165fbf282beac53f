#pragma once

#include "base/function_ref.h"
#include "base/result.h"

namespace korvel::bem {

/// Calls `body(index)` for each index below `count` on the solver's own share of the cores. Once the calling thread's
/// stop token is raised it skips the rest, and fails with "cancelled".
Status for_each_until_stopped(std::size_t count, FunctionRef<void(std::size_t)> body);

} // namespace korvel::bem
