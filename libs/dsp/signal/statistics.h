#pragma once

#include "base/numeric.h"

#include <algorithm>
#include <span>
#include <vector>

namespace korvel::dsp {

/// The standard deviation of Gaussian noise whose median absolute deviation is 1.
inline constexpr double sigma_per_median_deviation = 1.4826;

/// The value that sorting in the total order would put at `rank`, found in linear time; the values are reordered.
inline double element_of_rank(std::span<double> values, std::size_t rank) {
    std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(rank), total_less);
    return values[rank];
}

/// The middle value of a list that is not empty, or the mean of the two in the middle.
inline double median(std::vector<double> values) {
    const double lower = element_of_rank(values, (values.size() - 1) / 2);
    return (lower + element_of_rank(values, values.size() / 2)) / 2.0;
}

} // namespace korvel::dsp
