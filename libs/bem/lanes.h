#pragma once

#include "bem/geometry.h"

#include <cstring>

// SIMD. A kernel is written once, for any vector of doubles, and compiled for three widths. Each lane does what scalar
// code would. The two wide widths have fused multiply-adds, which a source file may let the compiler use for its
// products and sums: there a result differs from the baseline's in its last bits.

namespace korvel::bem {

using Lanes2 [[gnu::vector_size(16)]] = double;
using Lanes4 [[gnu::vector_size(32)]] = double;
using Lanes8 [[gnu::vector_size(64)]] = double;

template <class Lanes>
inline constexpr std::size_t lane_count = sizeof(Lanes) / sizeof(double);

inline constexpr std::size_t most_lanes = lane_count<Lanes8>;

#ifdef __x86_64__
[[gnu::target("avx512f"), gnu::flatten]] void with_avx512(auto& kernel) {
    kernel.template operator()<Lanes8>();
}

[[gnu::target("avx2,fma"), gnu::flatten]] void with_avx2(auto& kernel) {
    kernel.template operator()<Lanes4>();
}
#endif

/// Calls the lambda `[]<class Lanes>() {...}` with the widest vectors of this processor. Vectors are for its local
/// variables only: what is stored elsewhere is not aligned for them.
void with_widest_lanes(auto kernel) {
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx512f"))
        return with_avx512(kernel);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return with_avx2(kernel);
#endif
    [&] [[gnu::flatten]] () { kernel.template operator()<Lanes2>(); }();
}

/// The vector whose lanes are `value_of(0)`, `value_of(1)` and so on.
template <class Lanes>
Lanes gather(auto value_of) {
    return [&]<std::size_t... Lane>(std::index_sequence<Lane...>) {
        return Lanes{value_of(Lane)...};
    }
    (std::make_index_sequence<lane_count<Lanes>>());
}

/// As `gather`, for points.
template <class Lanes>
Vector3<Lanes> gather_points(auto point_of) {
    return {gather<Lanes>([&](std::size_t lane) { return point_of(lane).x; }),
            gather<Lanes>([&](std::size_t lane) { return point_of(lane).y; }),
            gather<Lanes>([&](std::size_t lane) { return point_of(lane).z; })};
}

/// As `gather`, for the three corners, or the three curls, of triangles.
template <class Lanes>
std::array<Vector3<Lanes>, 3> gather_triples(auto triple_of) {
    const auto nth = [&](std::size_t index) {
        return gather_points<Lanes>([&](std::size_t lane) { return triple_of(lane)[index]; });
    };
    return {nth(0), nth(1), nth(2)};
}

/// The values from `first` on; lanes past the end get `padding`.
template <class Lanes>
Lanes load_lanes(std::span<const double> values, std::size_t first, double padding) {
    if (first + lane_count < Lanes >> values.size()) [[unlikely]]
        return gather<Lanes>(
            [&](std::size_t lane) { return first + lane < values.size() ? values[first + lane] : padding; });
    Lanes lanes;
    std::memcpy(&lanes, &values[first], sizeof lanes);
    return lanes;
}

/// The square root of each lane.
template <class Lanes>
Lanes sqrt_lanes(const Lanes& squares) {
    Lanes roots;
    for (std::size_t lane = 0; lane < lane_count<Lanes>; ++lane)
        roots[lane] = __builtin_sqrt(squares[lane]);
    return roots;
}

} // namespace korvel::bem
