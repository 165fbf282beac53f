#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

// Conversions and comparisons that are defined for every input: NaN, infinities, empty lists, reversed bounds.

namespace korvel::inline base {

/// Truncates toward zero and stops at the ends of `To`; NaN gives 0.
template <std::integral To, std::floating_point From>
constexpr To saturate_cast(From value) {
    using Limits = std::numeric_limits<To>;
    if (value != value)
        return 0;
    if (value <= static_cast<From>(Limits::min()))
        return Limits::min();
    return value >= static_cast<From>(Limits::max()) ? Limits::max() : static_cast<To>(value);
}

/// Converts between integers, stopping at the ends of `To`.
template <std::integral To, std::integral From>
constexpr To saturate_cast(From value) {
    if (std::in_range<To>(value))
        return static_cast<To>(value);
    return value > 0 ? std::numeric_limits<To>::max() : std::numeric_limits<To>::min();
}

/// Whether a number has no fraction: 2.0, 2e3 and 1e30 are whole, 2.5, NaN and the infinities are not. The one rule
/// by which a number that was read is taken for a count, an index or an order, however it was written.
inline bool is_whole(double value) {
    return std::isfinite(value) && value == std::trunc(value);
}

/// The value as a 64-bit integer, when it is whole and within that range.
inline std::optional<std::int64_t> whole_number(double value) {
    // 2^63 is the first double beyond the range; -2^63 is within it.
    constexpr double limit = 9223372036854775808.0;
    if (!is_whole(value) || value < -limit || value >= limit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

/// Rounds half away from zero, then saturates.
template <std::integral To, std::floating_point From>
To round_to(From value) {
    return saturate_cast<To>(std::round(value));
}

/// `a - b`, or 0 when `b` is the larger.
template <std::unsigned_integral T>
constexpr T saturating_sub(T a, std::type_identity_t<T> b) {
    return a > b ? a - b : 0;
}

/// `a + b`, stopping at the largest value.
template <std::unsigned_integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
    return a + std::min<T>(b, std::numeric_limits<T>::max() - a);
}

/// The smaller value; a NaN is skipped.
template <class T>
constexpr T min_of(T a, std::type_identity_t<T> b) {
    return b < a || a != a ? b : a;
}

/// The larger value; a NaN is skipped.
template <class T>
constexpr T max_of(T a, std::type_identity_t<T> b) {
    return b > a || a != a ? b : a;
}

/// The value limited to `low` and then to `high`, so `high` wins when the bounds are reversed; NaN stays NaN.
template <class T>
constexpr T clamp_to(T value, std::type_identity_t<T> low, std::type_identity_t<T> high) {
    const T raised = value < low ? low : value;
    return raised > high ? high : raised;
}

/// The total order of IEEE 754: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
constexpr bool total_less(double a, double b) {
    const auto key = [](double value) {
        const auto bits = std::bit_cast<std::int64_t>(value);
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) < key(b);
}

/// Sorts by a floating-point key in the total order, keeping equal elements in their order.
template <class Range, class Key = std::identity>
void total_sort(Range&& values, Key key = {}) {
    std::stable_sort(std::begin(values), std::end(values), [&](const auto& a, const auto& b) {
        return total_less(std::invoke(key, a), std::invoke(key, b));
    });
}

/// Index of the last element whose key `beats` the best before it; NaN keys are skipped.
template <class Range, class Key, class Beats>
std::optional<std::size_t> index_of_best(const Range& values, Key key, Beats beats) {
    std::optional<std::size_t> best;
    double best_key = 0.0;
    std::size_t index = 0;
    for (const auto& value : values) {
        const double candidate = std::invoke(key, value);
        if (best ? beats(candidate, best_key) : !std::isnan(candidate)) {
            best = index;
            best_key = candidate;
        }
        ++index;
    }
    return best;
}

/// Index of the first largest key; none when there are only NaNs or nothing.
template <class Range, class Key = std::identity>
std::optional<std::size_t> first_argmax(const Range& values, Key key = {}) {
    return index_of_best(values, key, std::greater());
}

/// Index of the last largest key; none when there are only NaNs or nothing.
template <class Range, class Key = std::identity>
std::optional<std::size_t> last_argmax(const Range& values, Key key = {}) {
    return index_of_best(values, key, std::greater_equal());
}

/// Index of the first smallest key; none when there are only NaNs or nothing.
template <class Range, class Key = std::identity>
std::optional<std::size_t> first_argmin(const Range& values, Key key = {}) {
    return index_of_best(values, key, std::less());
}

/// The key that makes an arg-max find the peak of a signal.
inline constexpr auto absolute = [](double value) { return std::abs(value); };

/// The smallest power of two that is at least `count` (1 for 0), stopping at 2^63.
constexpr std::size_t next_power_of_two(std::size_t count) {
    return std::bit_ceil(std::min(count, std::size_t{1} << 63));
}

} // namespace korvel::inline base
