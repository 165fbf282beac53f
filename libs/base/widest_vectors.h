#pragma once

// Loops compiled for the widest vectors of the processor the program runs on, chosen once at run time, so that the
// binary still runs on any x86-64.

namespace korvel::inline base {

namespace detail {
#ifdef __x86_64__
[[gnu::target("avx512f"), gnu::flatten]] void with_avx512(auto& run) {
    run();
}

[[gnu::target("avx2"), gnu::flatten]] void with_avx2(auto& run) {
    run();
}
#endif
} // namespace detail

/// Runs `run` compiled for the widest vectors of this processor, so that its plain loops over arrays take a few values
/// at once. Each lane works out what the scalar code would: no product is fused with a sum, so every width gives the
/// same bits.
void with_widest_vectors(auto run) {
#ifdef __x86_64__
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512)
        return detail::with_avx512(run);
    if (avx2)
        return detail::with_avx2(run);
#endif
    run();
}

} // namespace korvel::inline base
