#include "dsp/signal/moving_average.h"

#include <numeric>

namespace korvel::dsp {

PrefixSums::PrefixSums(std::span<const double> values) : sums_(values.size() + 1) {
    std::partial_sum(values.begin(), values.end(), sums_.begin() + 1);
}

std::vector<double> centred_moving_average(std::span<const double> values, std::size_t half_width) {
    const PrefixSums sums(values);
    std::vector<double> means(values.size());
    for (std::size_t i = 0; i < means.size(); ++i)
        means[i] = sums.centred_mean(i, half_width);
    return means;
}

} // namespace korvel::dsp
