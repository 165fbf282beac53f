#pragma once

#include "base/numeric.h"

#include <vector>

namespace korvel::mesh {

inline constexpr double infinity = std::numeric_limits<double>::infinity();
inline constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

/// Neither infinite nor NaN; unlike `std::isfinite`, it can be passed as a predicate.
inline bool is_finite(double value) {
    return std::isfinite(value);
}

/// Whether the value is finite and above zero.
constexpr bool is_positive(double value) {
    return value > 0.0 && value < infinity;
}

/// Whether the value is finite and not below zero.
constexpr bool is_zero_or_more(double value) {
    return value >= 0.0 && value < infinity;
}

/// Whether the value lies from `low` to `high`, both included; NaN does not.
constexpr bool is_within(double value, double low, double high) {
    return value >= low && value <= high;
}

constexpr double squared(double value) {
    return value * value;
}

/// How many steps of at most `edge` cover a length.
inline std::size_t steps_along(double length, double edge, std::size_t at_least = 1) {
    return std::max(at_least, saturate_cast<std::size_t>(std::ceil(length / edge)));
}

/// The ends of so many equal steps: one value more than steps, the last exactly `to`.
inline std::vector<double> even_steps(double from, double to, std::size_t steps) {
    std::vector<double> values(saturating_add(steps, 1), to);
    for (std::size_t k = 0; k < steps; ++k)
        values[k] = from + static_cast<double>(k) * (to - from) / static_cast<double>(steps);
    return values;
}

/// So many equal steps from `from`, without the end of the last one.
inline std::vector<double> step_starts(double from, double to, std::size_t steps) {
    std::vector<double> values = even_steps(from, to, steps);
    values.pop_back();
    return values;
}

/// Sorts the values and keeps each once.
inline void sort_unique(std::vector<double>& values) {
    total_sort(values);
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

} // namespace korvel::mesh
