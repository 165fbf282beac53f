#include "bem/matrix.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace korvel::bem {
namespace {

/// Smaller blocks come from the allocator, which keeps them for reuse (see `keep_freed_memory`).
constexpr std::size_t least_mapped_bytes = std::size_t{32} << 20;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

std::size_t rounded_up(std::size_t bytes, std::size_t step) {
    return (bytes + step - 1) / step * step;
}

} // namespace

bool matrix_storage_is_mapped(std::size_t bytes) {
    return bytes >= least_mapped_bytes;
}

void* allocate_matrix_storage(std::size_t bytes) {
    return !matrix_storage_is_mapped(bytes) ? ::operator new(bytes) : allocate_mapped_storage(bytes);
}

void free_matrix_storage(void* storage, std::size_t bytes) noexcept {
    if (!matrix_storage_is_mapped(bytes))
        ::operator delete(storage, bytes);
    else
        free_mapped_storage(storage, bytes);
}

void* allocate_mapped_storage(std::size_t bytes) {
    // Huge pages must start on a 2 MiB boundary: map a page more than needed and give back what lies outside.
    const std::size_t length = rounded_up(bytes, huge_page_bytes);
    void* const mapped =
        mmap(nullptr, length + huge_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = rounded_up(start, huge_page_bytes);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t tail = start + huge_page_bytes - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* const storage = reinterpret_cast<void*>(aligned);
    madvise(storage, length, MADV_HUGEPAGE); // Only advice: without huge pages the storage works all the same.
    return storage;
}

void free_mapped_storage(void* storage, std::size_t bytes) noexcept {
    munmap(storage, rounded_up(bytes, huge_page_bytes));
}

} // namespace korvel::bem
