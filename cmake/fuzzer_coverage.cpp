// The hooks of GCC's coverage instrumentation in the fuzz build (see cmake/KorvelFuzzer.cmake). They are linked into
// every executable of that build, and only there.

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t n_edge_counters = std::size_t{1} << 16;

/// The block that ran last on this thread, so that a counter stands for an edge from one block to the next rather
/// than for a block alone: the same blocks reached in another order are new behaviour.
thread_local std::uintptr_t previous_block = 0;

} // namespace

extern "C" {

// The engine reads the counters of this section after each input and clears them before the next.
[[gnu::section("__libfuzzer_extra_counters"), gnu::used]] std::uint8_t korvel_edge_counters[n_edge_counters];

// Called at the start of every instrumented basic block: its return address names the block.
[[gnu::no_sanitize_coverage, gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void
__wrap___sanitizer_cov_trace_pc() {
    const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Fibonacci hashing spreads the addresses of neighbouring blocks over the whole table.
    const std::uintptr_t block = (address * std::uint64_t{0x9E3779B97F4A7C15}) >> 48;
    ++korvel_edge_counters[(block ^ previous_block) % n_edge_counters];
    // Halved, so that an edge and its reverse, and a block's loop onto itself, keep counters of their own.
    previous_block = block >> 1;
}

// GCC reports floating-point comparisons too, which the engine has no use for.
[[gnu::no_sanitize_coverage]] void __sanitizer_cov_trace_cmpf(float, float) {}
[[gnu::no_sanitize_coverage]] void __sanitizer_cov_trace_cmpd(double, double) {}
}
