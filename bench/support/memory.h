#pragma once

#include "base/allocator.h"
#include "base/files.h"

#include <fstream>
#include <string>
#include <string_view>

// The process's peak resident memory, which a benchmark restarts before the work that it measures.

namespace korvel::bench {

/// The most resident memory since the start or the last restart, in MB.
inline double peak_memory_mb() {
    const std::string status = read_file("/proc/self/status").value();
    constexpr std::string_view key = "VmHWM:";
    return std::stod(status.substr(status.find(key) + key.size())) * 1024 / 1e6;
}

/// Gives freed blocks back, so that reusing them counts, and restarts the peak from what is left.
inline double restart_peak_memory_mb() {
    release_freed_memory();
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_memory_mb();
}

} // namespace korvel::bench
