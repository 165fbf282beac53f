#include "base/allocator.h"

#include <malloc.h>

namespace korvel::inline base {

void keep_freed_memory() {
    constexpr int mebibyte = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 32 * mebibyte); // The most that glibc allows.
    mallopt(M_TRIM_THRESHOLD, 256 * mebibyte);
    mallopt(M_TOP_PAD, 64 * mebibyte); // A thread's emptied 64 MiB heap is only kept below this padding.
}

void release_freed_memory() {
    malloc_trim(0);
}

} // namespace korvel::inline base
