#pragma once

#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>

namespace korvel::inline base {

/// Bounds the address space to what the process holds and `headroom` bytes more while it lives: an allocation beyond
/// it fails at once rather than swapping the machine. Sanitizers reserve far more, and are left unbounded.
class AddressSpaceBound {
public:
    explicit AddressSpaceBound([[maybe_unused]] std::size_t headroom) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        getrlimit(RLIMIT_AS, &before_);
        rlimit bounded = before_;
        bounded.rlim_cur = std::min<rlim_t>(before_.rlim_cur, pages * static_cast<rlim_t>(getpagesize()) + headroom);
        setrlimit(RLIMIT_AS, &bounded);
#endif
    }
    ~AddressSpaceBound() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        setrlimit(RLIMIT_AS, &before_);
#endif
    }
    AddressSpaceBound(const AddressSpaceBound&) = delete;
    AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

private:
    [[maybe_unused]] rlimit before_{};
};

} // namespace korvel::inline base
