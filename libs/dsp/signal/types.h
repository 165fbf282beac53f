#pragma once

#include "base/allocator.h"

#include <complex>
#include <span>
#include <vector>

/// The values every part of the signal library takes and returns. Functions read views and return owned lists;
/// wrap a result in `Shared<T>` (base/samples.h) to keep it.
namespace korvel::dsp {

using Complex = std::complex<double>;

/// Samples in time order, index 0 being time zero; the sample rate travels beside them.
using Signal = std::vector<double>;
using SignalView = std::span<const double>;
/// Samples whose values are left unset when it is made or grown: the threads that then fill a long one side by side
/// each touch its pages first, where a `Signal` is cleared by one thread before any of them starts.
using SignalBuffer = std::vector<double, UninitialisedAllocator<double>>;

/// One point of a curve over frequency; the value is a level, a magnitude, a phase or a delay.
struct CurvePoint {
    double freq_hz = 0.0;
    double value = 0.0;

    bool operator==(const CurvePoint&) const = default;
};
using Curve = std::vector<CurvePoint>;
using CurveView = std::span<const CurvePoint>;

/// One point of a frequency response: linear magnitude (a unit impulse gives 1) and unwrapped phase.
struct ResponsePoint {
    double freq_hz = 0.0;
    double magnitude = 0.0;
    double phase_rad = 0.0;

    bool operator==(const ResponsePoint&) const = default;
};
using ResponseCurve = std::vector<ResponsePoint>;
using ResponseView = std::span<const ResponsePoint>;

/// A complex transfer function and the frequencies it was evaluated at.
struct ComplexResponse {
    std::vector<Complex> values;
    std::vector<double> freqs_hz;
};

} // namespace korvel::dsp
