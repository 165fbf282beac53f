#include "mesh/geometry/arc_length.h"

#include "base/contract.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {

double interpolate(std::span<const double> xs, std::span<const double> ys, double x) {
    require(xs.size() >= 2 && ys.size() == xs.size(), "a table has two entries at least");
    const auto i = static_cast<std::size_t>(std::lower_bound(xs.begin() + 1, xs.end() - 1, x) - xs.begin());
    const double fraction = xs[i - 1] < xs[i] ? clamp_to((x - xs[i - 1]) / (xs[i] - xs[i - 1]), 0.0, 1.0) : 0.0;
    return fraction == 1.0 ? ys[i] : ys[i - 1] + fraction * (ys[i] - ys[i - 1]);
}

ArcLengthTable ArcLengthTable::of_steps(std::vector<double> parameters, FunctionRef<double(std::size_t)> step_length) {
    require(parameters.size() >= 2, "a curve has two points at least");
    ArcLengthTable table;
    table.lengths_.resize(parameters.size());
    for (std::size_t i = 1; i < parameters.size(); ++i)
        table.lengths_[i] = table.lengths_[i - 1] + step_length(i);
    table.parameters_ = std::move(parameters);
    return table;
}

std::vector<double> ArcLengthTable::divide(std::size_t steps) const {
    std::vector<double> cuts = even_steps(0.0, total(), steps);
    for (double& cut : cuts)
        cut = parameter_at(cut);
    cuts.back() = parameters_.back();
    return cuts;
}

std::vector<double> ArcLengthTable::divide_by_edge(double edge) const {
    return divide(steps_along(total(), edge));
}

Polyline::Polyline(const std::vector<Vec2>& points) : points_(points) {
    require(points.size() >= 2, "a polyline has two points at least");
    const std::size_t steps = points.size() - 1;
    table_ = ArcLengthTable::of_steps(even_steps(0.0, static_cast<double>(steps), steps),
                                      [&](std::size_t i) { return distance(points[i - 1], points[i]); });
}

Vec2 Polyline::at_position(double position) const {
    const auto i = saturate_cast<std::size_t>(position);
    if (i >= points_.size() - 1)
        return points_.back();
    return between(points_[i], points_[i + 1], position - static_cast<double>(i));
}

Vec2 Polyline::at_fraction(double fraction) const {
    return at_position(table_.parameter_at(fraction * total()));
}

std::vector<Vec2> Polyline::resampled(double edge) const {
    std::vector<Vec2> points;
    for (const double position : table_.divide_by_edge(edge))
        points.push_back(at_position(position));
    return points;
}

std::vector<double> graded_fractions(double length, FunctionRef<double(double)> size_at) {
    if (!(length > 0.0))
        return {0.0, 1.0};
    constexpr std::size_t intervals = 256;
    const auto density = [&](std::size_t i) {
        return max_of(length / max_of(size_at(static_cast<double>(i) / intervals), 1e-9), 1.0);
    };
    // Measured in wanted pieces rather than in metres, equal shares of the edge are the graded ones.
    double previous = density(0);
    const auto pieces = ArcLengthTable::of_steps(even_steps(0.0, 1.0, intervals), [&](std::size_t i) {
        const double before = std::exchange(previous, density(i));
        return (before + previous) / 2.0 / intervals;
    });
    // A whole multiple of the size must not get one piece more for a rounding error.
    return pieces.divide(steps_along(pieces.total() - 1e-9, 1.0));
}

} // namespace korvel::mesh
