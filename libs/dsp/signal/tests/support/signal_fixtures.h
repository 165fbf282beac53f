#pragma once

#include "dsp/signal/types.h"

#include <functional>

namespace korvel::dsp::fixtures {

/// `n` samples that are 0 except for a 1 at `position`.
Signal impulse_at(std::size_t position, std::size_t n);

/// `n` samples of a Gaussian pulse three samples wide, which has no energy near fs / 2.
Signal smooth_pulse_at(double position, std::size_t n);

/// `n` repeatable samples between -1 and 1.
Signal white_noise(std::size_t n, unsigned seed = 1);

/// `signal` through `order` one-pole low-passes at `freq_hz`: as slow a direct sound as a subwoofer's, or a rumble.
Signal low_passed(Signal signal, double freq_hz, double fs, int order);

/// A function of frequency at `count` points `step_hz` apart, from 0 Hz.
Curve sampled_curve(std::size_t count, double step_hz, const std::function<double(double)>& value_at);

/// The largest difference between two signals; infinite when their lengths differ or a sample is NaN.
double largest_difference(SignalView a, SignalView b);

} // namespace korvel::dsp::fixtures
