#include "project/measurement.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvel::project {
namespace {

constexpr double longest_tail_s = 2.0;
constexpr double shortest_response_s = 0.5;
constexpr double tail_floor = 0.001; // -60 dB

std::size_t truncated_length(std::span<const double> samples, std::size_t sample_rate) {
    if (samples.empty() || sample_rate == 0)
        return samples.size();

    std::size_t peak = 0;
    double peak_level = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) >= peak_level) {
            peak = i;
            peak_level = std::abs(samples[i]);
        }
    }

    const auto rate = static_cast<double>(sample_rate);
    const std::size_t longest = peak + std::min(round_to<std::size_t>(longest_tail_s * rate), samples.size() - peak);
    const auto shortest = round_to<std::size_t>(shortest_response_s * rate);
    for (std::size_t end = longest; end > 0; --end) {
        if (std::abs(samples[end - 1]) > tail_floor * peak_level)
            return std::min(std::max(shortest, end), longest);
    }
    return longest >= shortest ? shortest : 0;
}

} // namespace

std::vector<double> truncate_ir_after_peak(std::span<const double> samples, std::size_t sample_rate) {
    const auto kept = samples.first(truncated_length(samples, sample_rate));
    return {kept.begin(), kept.end()};
}

} // namespace korvel::project
