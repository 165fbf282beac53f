#pragma once

#include "base/result.h"
#include "dsp/signal/types.h"

namespace korvel::dsp {

/// The ends of a magnitude curve that fall at 12 dB per octave instead of holding their value.
struct Rolloff {
    bool extend_low = false;
    bool extend_high = false;
};

/// A piecewise cubic that never overshoots its points (PCHIP, with Fritsch and Butland's slopes).
class MonotoneCubicInterpolator {
public:
    /// The value at `x`; beyond the ends, the end value or, with `extrapolate`, its tangent.
    double evaluate(double x, bool extrapolate = false) const;

    /// The value at `x` of a linear magnitude, rolled off beyond the chosen ends.
    double evaluate_with_rolloff(double x, Rolloff rolloff) const;

private:
    friend Result<MonotoneCubicInterpolator> interpolate_points(std::span<const double>, std::span<const double>);

    MonotoneCubicInterpolator() = default;
    double evaluate_inside(double x) const;

    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<double> slopes_;
};

/// The interpolator through points in any order; among equal x the last one counts. It needs two distinct x.
Result<MonotoneCubicInterpolator> interpolate_points(std::span<const double> xs, std::span<const double> ys);

/// Monotone cubic values of unordered points on a logarithmic frequency axis, continued straight beyond the ends.
/// Unusable points are dropped; with too few left every query gives their mean, or 0.
std::vector<double> interpolate_curve_log_frequency(CurveView points, std::span<const double> queries_hz);

/// As `interpolate_curve_log_frequency`, on a linear axis and flat beyond the ends.
std::vector<double> interpolate_curve_on_grid(CurveView points, std::span<const double> queries_hz);

/// Linear interpolation of a sorted curve at frequencies that do not decrease; flat beyond the ends, 0 when empty.
std::vector<double> interpolate_linear_at(CurveView curve, std::span<const double> queries_hz);

/// `interpolate_linear_at` on the bins `first` to `last` inclusive of an `n`-point transform.
std::vector<double> interpolate_linear_at_bins(CurveView curve, std::size_t first, std::size_t last, double fs,
                                               std::size_t n);

} // namespace korvel::dsp
