#include "dsp/signal/levels.h"

#include "base/numeric.h"

#include <numeric>

namespace korvel::dsp {

double energy(SignalView signal) {
    return std::inner_product(signal.begin(), signal.end(), signal.begin(), 0.0);
}

double peak_level(SignalView signal) {
    double peak = 0.0;
    for (const double sample : signal)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

std::size_t first_peak_index(SignalView signal) {
    return first_argmax(signal, absolute).value_or(0);
}

std::size_t last_peak_index(SignalView signal) {
    std::size_t index = 0;
    double peak = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double level = std::abs(signal[i]);
        if (level >= peak || std::isnan(level)) {
            index = i;
            peak = level;
        }
    }
    return index;
}

bool all_finite(SignalView signal) {
    return std::ranges::all_of(signal, [](double sample) { return std::isfinite(sample); });
}

void scale(std::span<double> signal, double factor) {
    for (double& sample : signal)
        sample *= factor;
}

} // namespace korvel::dsp
