#pragma once

#include "base/function_ref.h"
#include "mesh/geometry/vec2.h"
#include "mesh/vec3.h"

#include <span>
#include <vector>

namespace korvel::mesh {

/// The value of `ys` at `x` among the increasing `xs`: straight between entries, constant beyond the ends.
double interpolate(std::span<const double> xs, std::span<const double> ys, double x);

/// The length along a curve as a function of its parameter, and back.
class ArcLengthTable {
public:
    /// From the length of each step: `step_length(i)` leads from parameter `i - 1` to parameter `i`.
    static ArcLengthTable of_steps(std::vector<double> parameters, FunctionRef<double(std::size_t)> step_length);

    /// From the chords between the curve's points, in the plane or in space, at these parameters.
    template <class Curve>
    static ArcLengthTable of_curve(const std::vector<double>& parameters, const Curve& curve) {
        auto previous = curve(parameters.at(0));
        return of_steps(parameters, [&](std::size_t i) {
            const auto point = curve(parameters[i]);
            const double chord = length(point - previous);
            previous = point;
            return chord;
        });
    }

    double total() const { return lengths_.back(); }
    const std::vector<double>& parameters() const { return parameters_; }
    double length_at(double parameter) const { return interpolate(parameters_, lengths_, parameter); }
    double parameter_at(double length) const { return interpolate(lengths_, parameters_, length); }

    /// The parameters that cut the curve into so many equal lengths, with both of its ends exactly.
    std::vector<double> divide(std::size_t steps) const;

    /// The same into the fewest equal lengths of at most `edge`.
    std::vector<double> divide_by_edge(double edge) const;

private:
    std::vector<double> parameters_;
    std::vector<double> lengths_;
};

/// Points joined by straight lines.
class Polyline {
public:
    /// Needs two points at least.
    explicit Polyline(const std::vector<Vec2>& points);

    double total() const { return table_.total(); }

    /// The point at a position that counts the points: 1.5 is halfway from the second to the third.
    Vec2 at_position(double position) const;

    /// The point at this fraction of the length, the ends exactly.
    Vec2 at_fraction(double fraction) const;

    /// The points that cut it into the fewest equal lengths of at most `edge`, with both ends.
    std::vector<Vec2> resampled(double edge) const;

private:
    std::vector<Vec2> points_;
    ArcLengthTable table_;
};

/// Cuts an edge into pieces that follow the size wanted at each fraction of it. Returns the cuts, from 0 to 1.
std::vector<double> graded_fractions(double length, FunctionRef<double(double)> size_at);

} // namespace korvel::mesh
