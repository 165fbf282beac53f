#include "base/parallel.h"
#include "base/tests/support/memory_bound.h"
#include "bem/blas.h"
#include "bem/tests/support/blas_buffers.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

namespace korvel::bem {
namespace {

// Once the work buffers are mapped, every thread of the process can call the library at once, the pool's workers and
// as many threads again that open solves of their own, and the process holds no more memory for it: a bound on memory
// taken then counts only what the work itself asks for.
TEST(BlasBuffers, OnceMappedEveryThreadCallingAtOnceMapsNoMore) {
    constexpr blas::Index size = 400;
    constexpr blas::Index columns = 64;
    const std::vector<c64> lower(static_cast<std::size_t>(size) * size, c64(0.25, 0.5));
    const std::size_t count = 2 * parallel_thread_count();
    // Each thread makes its right side, and with it its share of the allocator, before the buffers are mapped and the
    // memory read; they call the library at once after.
    std::barrier ready(static_cast<std::ptrdiff_t>(count + 1));
    std::barrier go(static_cast<std::ptrdiff_t>(count + 1));
    std::barrier done(static_cast<std::ptrdiff_t>(count + 1));
    std::vector<std::jthread> threads;
    for (std::size_t thread = 0; thread < count; ++thread)
        threads.emplace_back([&] {
            std::vector<c64> right(static_cast<std::size_t>(size) * columns, 1.0);
            ready.arrive_and_wait();
            go.arrive_and_wait();
            blas::solve_unit_lower(lower.data(), size, size, right.data(), columns);
            done.arrive_and_wait();
        });
    ready.arrive_and_wait();
    map_blas_work_buffers();
    const std::size_t before = MemoryBound::held_bytes();
    go.arrive_and_wait();
    done.arrive_and_wait();
    const std::size_t after = MemoryBound::held_bytes();
    constexpr std::size_t work_buffer_bytes = std::size_t{128} << 20;
    EXPECT_LT(after, before + work_buffer_bytes)
        << count << " threads at once took " << ((after - before) >> 20) << " MiB more";
}

} // namespace
} // namespace korvel::bem
