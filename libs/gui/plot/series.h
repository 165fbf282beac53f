#pragma once

#include "base/samples.h"
#include "gui/plot/transform.h"

#include <array>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace korvel::gui {

/// Evenly spaced values, such as the samples of a signal: point i is (`x0` + i·`dx`, `gain`·`values[i]`).
struct SampledValues {
    std::span<const double> values;
    double x0 = 0;
    double dx = 1; ///< Above 0.
    double gain = 1;

    std::size_t size() const { return values.size(); }
    PlotPoint operator[](std::size_t index) const { return {x0 + double(index) * dx, gain * values[index]}; }
};

/// A long curve that is kept from frame to frame. It knows its extent and remembers its outline at the scales it was
/// last drawn at, so that a frame costs the same however many points it has. For one thread at a time.
class PlotCurve {
public:
    explicit PlotCurve(std::vector<PlotPoint> points);
    /// `values` lies within `owner`.
    PlotCurve(Samples owner, const SampledValues& values);

    std::size_t size() const;
    PlotPoint operator[](std::size_t index) const;
    /// The extent of the finite points.
    const PlotBounds& bounds() const { return bounds_; }
    /// As `decimate_for_display`, in columns that may be as narrow as half a pixel.
    void decimate(const PlotRange& visible, double columns, std::vector<PlotPoint>& out) const;

private:
    /// The curve thinned to buckets 2^`exponent` wide.
    struct Outline {
        int exponent = 0;
        std::vector<PlotPoint> points;
    };
    const std::vector<PlotPoint>& outline(int exponent) const;

    Samples owner_;
    std::variant<std::vector<PlotPoint>, SampledValues> data_;
    PlotBounds bounds_;
    bool ascending_ = true;
    mutable std::array<Outline, 2> outlines_; ///< The latest first; two windows may show one curve.
};

using PlotCurveRef = std::shared_ptr<const PlotCurve>;

/// The points of a plot item. A span, a named vector or sampled values are borrowed until the plot is shown; a
/// temporary vector is taken over. Points that are not finite leave a gap.
class Series {
public:
    Series() = default;
    Series(std::span<const PlotPoint> points) : data_(points) {}
    Series(const std::vector<PlotPoint>& points) : data_(std::span(points)) {}
    Series(std::vector<PlotPoint>&& points) : data_(std::move(points)) {}
    Series(const SampledValues& values) : data_(values) {}
    /// A null curve has no points.
    Series(PlotCurveRef curve);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    PlotPoint operator[](std::size_t index) const;
    /// The extent of the finite points.
    PlotBounds bounds() const;

    friend void decimate_for_display(const Series&, const PlotRange&, double, std::vector<PlotPoint>&);

private:
    std::variant<std::span<const PlotPoint>, std::vector<PlotPoint>, SampledValues, PlotCurveRef> data_;
};

/// Replaces `out` by the points that show a series in `columns` pixel columns over the range `visible`: of each run in
/// one column the first, the lowest, the highest and the last. A gap is kept, as a NaN, when it is wide enough to be
/// seen. Up to two points a column are left as they are.
void decimate_for_display(const Series& series, const PlotRange& visible, double columns, std::vector<PlotPoint>& out);

} // namespace korvel::gui
