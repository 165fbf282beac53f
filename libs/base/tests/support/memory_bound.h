#pragma once

#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>

namespace korvel::inline base {

/// Bounds the memory that the process may write to, its private writable mappings, to what it holds and `headroom`
/// bytes more while it lives: an allocation beyond it fails at once rather than swapping the machine. The address
/// space would be no measure of it: it counts the code of the libraries loaded later, the arenas that the allocator
/// reserves for each thread, and work buffers mapped whole and barely touched. Sanitizers reserve far more, and are
/// left unbounded.
class MemoryBound {
public:
    explicit MemoryBound([[maybe_unused]] std::size_t headroom) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        getrlimit(RLIMIT_DATA, &before_);
        rlimit bounded = before_;
        bounded.rlim_cur = std::min<rlim_t>(before_.rlim_cur, held_bytes() + headroom);
        setrlimit(RLIMIT_DATA, &bounded);
#endif
    }
    ~MemoryBound() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        setrlimit(RLIMIT_DATA, &before_);
#endif
    }
    MemoryBound(const MemoryBound&) = delete;
    MemoryBound& operator=(const MemoryBound&) = delete;

    /// The private writable memory that the process has mapped, as the bound counts it.
    static std::size_t held_bytes() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmData:"))
                return std::stoull(line.substr(7)) * 1024;
        return 0;
    }

private:
    [[maybe_unused]] rlimit before_{};
};

} // namespace korvel::inline base
