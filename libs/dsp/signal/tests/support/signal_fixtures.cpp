#include "dsp/signal/tests/support/signal_fixtures.h"

#include <cmath>
#include <numbers>
#include <random>

namespace korvel::dsp::fixtures {

Signal impulse_at(std::size_t position, std::size_t n) {
    Signal signal(n);
    signal.at(position) = 1.0;
    return signal;
}

Signal smooth_pulse_at(double position, std::size_t n) {
    Signal signal(n);
    for (std::size_t i = 0; i < n; ++i)
        signal[i] = std::exp(-0.5 * std::pow((static_cast<double>(i) - position) / 3.0, 2));
    return signal;
}

Signal low_passed(Signal signal, double freq_hz, double fs, int order) {
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * freq_hz / fs);
    for (int pass = 0; pass < order; ++pass) {
        double state = 0.0;
        for (double& sample : signal)
            sample = state += a * (sample - state);
    }
    return signal;
}

Signal white_noise(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Signal signal(n);
    for (double& sample : signal)
        sample = std::ldexp(static_cast<double>(generator()), -31) - 1.0;
    return signal;
}

Curve sampled_curve(std::size_t count, double step_hz, const std::function<double(double)>& value_at) {
    Curve curve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double freq_hz = static_cast<double>(i) * step_hz;
        curve[i] = {freq_hz, value_at(freq_hz)};
    }
    return curve;
}

double largest_difference(SignalView a, SignalView b) {
    double largest = a.size() == b.size() ? 0.0 : HUGE_VAL;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::isnan(a[i] - b[i]) ? HUGE_VAL : std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

} // namespace korvel::dsp::fixtures
