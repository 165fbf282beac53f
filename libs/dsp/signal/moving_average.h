#pragma once

#include "dsp/signal/types.h"

#include <algorithm>

namespace korvel::dsp {

/// Running totals of a list, from which the mean of any range comes in constant time.
class PrefixSums {
public:
    explicit PrefixSums(std::span<const double> values);

    /// Mean of the values with `begin <= index < end`.
    double mean(std::size_t begin, std::size_t end) const {
        return (sums_[end] - sums_[begin]) / static_cast<double>(end - begin);
    }

    /// Mean of the values within `half_width` places of `index`, cut at both ends of the list.
    double centred_mean(std::size_t index, std::size_t half_width) const {
        return mean(index - std::min(index, half_width), std::min(index + half_width + 1, sums_.size() - 1));
    }

private:
    std::vector<double> sums_;
};

/// Each value replaced by the mean of those within `half_width` places of it.
std::vector<double> centred_moving_average(std::span<const double> values, std::size_t half_width);

} // namespace korvel::dsp
