#include "dsp/signal/noise_floor.h"

#include "dsp/signal/statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvel::dsp {
namespace {

/// How seldom noise alone is taken for a response that a window lets through, over all the samples of a capture.
constexpr double noise_false_alarm = 1e-3;

/// The samples over which the capture's noise is read in turn: its mean square over 256 samples scatters by 9 %.
constexpr std::size_t noise_block = 256;

} // namespace

double capture_noise_deviation(SignalView capture) {
    if (capture.empty())
        return 0.0;
    std::vector<double> powers;
    powers.reserve(capture.size() / noise_block + 1);
    for (std::size_t start = 0; start < capture.size(); start += noise_block) {
        const SignalView block = capture.subspan(start, std::min(noise_block, capture.size() - start));
        double energy = 0.0;
        for (const double sample : block)
            energy += sample * sample;
        powers.push_back(energy / static_cast<double>(block.size()));
    }
    return std::sqrt(element_of_rank(powers, powers.size() / 10));
}

bool window_lets_response_through(SignalView capture, SignalView windowed) {
    if (capture.empty())
        return false;
    const double bound = capture_noise_deviation(capture) *
                         std::sqrt(2.0 * std::log(static_cast<double>(capture.size()) / noise_false_alarm));
    return std::ranges::any_of(windowed, [&](double sample) { return std::abs(sample) > bound; });
}

} // namespace korvel::dsp
