#pragma once

#include <algorithm>
#include <span>

namespace korvel::capture {

/// The standard deviation of Gaussian noise whose median absolute deviation is 1.
inline constexpr double sigma_per_median_deviation = 1.4826;

/// The value that sorting would put at `rank`, found in linear time; the values are reordered.
inline double element_of_rank(std::span<double> values, std::size_t rank) {
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(rank));
    return values[rank];
}

/// The middle value of a list that is not empty, or the mean of the two in the middle; the values are reordered.
inline double median(std::span<double> values) {
    const double lower = element_of_rank(values, (values.size() - 1) / 2);
    return (lower + element_of_rank(values, values.size() / 2)) / 2.0;
}

} // namespace korvel::capture
