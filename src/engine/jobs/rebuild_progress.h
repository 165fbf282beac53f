#pragma once

#include "base/clock.h"

#include <cstdint>

namespace korvel::engine {

/// How far a rebuild of the measurements has come.
struct RebuildProgress {
    Instant started;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

} // namespace korvel::engine
