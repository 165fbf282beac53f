#pragma once

#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The frequencies of a curve, in order.
std::vector<double> curve_frequencies(CurveView curve);

/// The values of a curve, in order.
std::vector<double> curve_values(CurveView curve);

/// Pairs frequencies with values, as far as the shorter list goes.
Curve make_curve(std::span<const double> freqs_hz, std::span<const double> values);

/// The (frequency, linear magnitude) pairs of a response.
Curve response_to_magnitude_pairs(ResponseView response);

/// The (frequency, unwrapped phase in radians) pairs of a response.
Curve response_to_phase_pairs(ResponseView response);

/// Least-squares slope of value against frequency, per Hz; 0 when the frequencies do not spread.
double least_squares_slope(CurveView curve);

/// `count` frequencies spaced evenly from 0 Hz to fs / 2 inclusive.
std::vector<double> frequencies_to_nyquist(std::size_t count, double fs);

/// `count` frequencies from `low_hz` to `high_hz` inclusive, spaced evenly on a logarithmic axis.
std::vector<double> log_spaced_frequencies(std::size_t count, double low_hz, double high_hz);

} // namespace korvel::dsp
