#include "dsp/signal/interpolation.h"

#include "base/numeric.h"
#include "dsp/signal/curve.h"

#include <numeric>

namespace korvel::dsp {
namespace {

/// The straight line between two neighbouring points.
struct Secant {
    double width = 0.0;
    double slope = 0.0;
};

/// Fritsch and Butland's weighted harmonic mean, which is 0 at an extremum.
double interior_slope(Secant left, Secant right) {
    if (left.slope * right.slope <= 0.0)
        return 0.0;
    const double left_weight = 2.0 * right.width + left.width;
    const double right_weight = 2.0 * left.width + right.width;
    return (left_weight + right_weight) / (left_weight / left.slope + right_weight / right.slope);
}

/// The three-point estimate at an end, limited so that the end piece stays monotone.
double end_slope(Secant outer, Secant inner) {
    const double slope =
        ((2.0 * outer.width + inner.width) * outer.slope - outer.width * inner.slope) / (outer.width + inner.width);
    if (std::isnan(outer.slope) || std::signbit(slope) != std::signbit(outer.slope))
        return 0.0;
    const bool turns = std::signbit(outer.slope) != std::signbit(inner.slope);
    return turns && std::abs(slope) > 3.0 * std::abs(outer.slope) ? 3.0 * outer.slope : slope;
}

std::vector<double> monotone_slopes(const std::vector<double>& xs, const std::vector<double>& ys) {
    const auto secant = [&](std::size_t k) {
        const double width = xs[k + 1] - xs[k];
        return Secant{width, (ys[k + 1] - ys[k]) / width};
    };
    const std::size_t n = xs.size();
    std::vector<double> slopes(n, secant(0).slope);
    if (n == 2)
        return slopes;
    for (std::size_t i = 1; i + 1 < n; ++i)
        slopes[i] = interior_slope(secant(i - 1), secant(i));
    slopes.front() = end_slope(secant(0), secant(1));
    slopes.back() = end_slope(secant(n - 2), secant(n - 3));
    return slopes;
}

/// `value_at(cubic, query)` through the finite ones of the points, or their mean when they give no cubic.
template <class ValueAt>
std::vector<double> cubic_or_mean(Curve points, std::span<const double> queries, ValueAt value_at) {
    std::erase_if(points, [](const CurvePoint& p) { return !std::isfinite(p.freq_hz) || !std::isfinite(p.value); });
    const std::vector<double> ys = curve_values(points);
    const double mean = ys.empty() ? 0.0 : std::accumulate(ys.begin(), ys.end(), 0.0) / static_cast<double>(ys.size());
    std::vector<double> values(queries.size(), mean);
    if (const auto cubic = interpolate_points(curve_frequencies(points), ys))
        std::ranges::transform(queries, values.begin(), [&](double query) { return value_at(*cubic, query); });
    return values;
}

/// Linear interpolation at `count` queries that do not decrease.
template <class QueryAt>
std::vector<double> walk_linear(CurveView curve, std::size_t count, QueryAt query_at) {
    std::vector<double> values(count);
    if (curve.empty())
        return values;
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double query = query_at(k);
        if (query <= curve.front().freq_hz || curve.size() == 1) {
            values[k] = curve.front().value;
        } else if (query >= curve.back().freq_hz) {
            values[k] = curve.back().value;
        } else {
            while (cursor + 2 < curve.size() && query > curve[cursor + 1].freq_hz)
                ++cursor;
            const auto [x0, y0] = curve[cursor];
            const auto [x1, y1] = curve[cursor + 1];
            values[k] = x0 < x1 ? y0 + (query - x0) * (y1 - y0) / (x1 - x0) : y0;
        }
    }
    return values;
}

} // namespace

Result<MonotoneCubicInterpolator> interpolate_points(std::span<const double> xs, std::span<const double> ys) {
    if (xs.size() != ys.size() || xs.size() < 2)
        return fail("Invalid input sizes");
    if (std::ranges::any_of(xs, [](double x) { return std::isnan(x); }))
        return fail("x must be strictly increasing");
    Curve points = make_curve(xs, ys);
    if (!std::ranges::is_sorted(xs))
        total_sort(points, &CurvePoint::freq_hz);

    MonotoneCubicInterpolator cubic;
    for (const auto& [x, y] : points) {
        if (cubic.xs_.empty() || x > cubic.xs_.back()) {
            cubic.xs_.push_back(x);
            cubic.ys_.push_back(y);
        } else {
            cubic.ys_.back() = y;
        }
    }
    if (cubic.xs_.size() < 2)
        return fail("Not enough unique x points");
    cubic.slopes_ = monotone_slopes(cubic.xs_, cubic.ys_);
    return cubic;
}

double MonotoneCubicInterpolator::evaluate_inside(double x) const {
    const auto k = static_cast<std::size_t>(std::upper_bound(xs_.begin() + 1, xs_.end() - 1, x) - xs_.begin()) - 1;
    const double width = xs_[k + 1] - xs_[k];
    const double t = (x - xs_[k]) / width;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2.0 * t3 - 3.0 * t2 + 1.0) * ys_[k] + (t3 - 2.0 * t2 + t) * width * slopes_[k] +
           (3.0 * t2 - 2.0 * t3) * ys_[k + 1] + (t3 - t2) * width * slopes_[k + 1];
}

double MonotoneCubicInterpolator::evaluate(double x, bool extrapolate) const {
    if (x <= xs_.front())
        return extrapolate ? ys_.front() + (x - xs_.front()) * slopes_.front() : ys_.front();
    if (x >= xs_.back())
        return extrapolate ? ys_.back() + (x - xs_.back()) * slopes_.back() : ys_.back();
    return evaluate_inside(x);
}

double MonotoneCubicInterpolator::evaluate_with_rolloff(double x, Rolloff rolloff) const {
    constexpr double silent = 1e-15;
    constexpr double floor = 1e-20;
    if (rolloff.extend_low && x < xs_.front() && ys_.front() > silent) {
        const double ratio = x / xs_.front();
        return max_of(min_of(ys_.front() * ratio * ratio, evaluate(x, true)), floor);
    }
    if (rolloff.extend_high && x >= xs_.back()) {
        if (ys_.back() <= silent)
            return floor;
        const double ratio = xs_.back() / x;
        const double tail = ys_.back() * ratio * ratio;
        return max_of(slopes_.back() >= 0.0 ? tail : max_of(evaluate(x, true), tail), floor);
    }
    return evaluate(x);
}

std::vector<double> interpolate_curve_log_frequency(CurveView points, std::span<const double> queries_hz) {
    Curve on_log_axis(points.begin(), points.end());
    for (CurvePoint& point : on_log_axis)
        point.freq_hz = std::log(point.freq_hz);
    return cubic_or_mean(std::move(on_log_axis), queries_hz, [](const MonotoneCubicInterpolator& cubic, double hz) {
        return hz > 0.0 ? cubic.evaluate(std::log(hz), true) : 0.0;
    });
}

std::vector<double> interpolate_curve_on_grid(CurveView points, std::span<const double> queries_hz) {
    return cubic_or_mean({points.begin(), points.end()}, queries_hz,
                         [](const MonotoneCubicInterpolator& cubic, double hz) { return cubic.evaluate(hz); });
}

std::vector<double> interpolate_linear_at(CurveView curve, std::span<const double> queries_hz) {
    return walk_linear(curve, queries_hz.size(), [&](std::size_t k) { return queries_hz[k]; });
}

std::vector<double> interpolate_linear_at_bins(CurveView curve, std::size_t first, std::size_t last, double fs,
                                               std::size_t n) {
    return walk_linear(curve, saturating_sub(last + 1, first),
                       [&](std::size_t k) { return static_cast<double>(first + k) * fs / static_cast<double>(n); });
}

} // namespace korvel::dsp
