#pragma once

#include "gui/geometry.h"

namespace korvel::gui {

/// A position in the units of a plot's axes; y grows upwards.
struct PlotPoint {
    double x = 0;
    double y = 0;

    bool finite() const { return std::isfinite(x) && std::isfinite(y); }
    bool operator==(const PlotPoint&) const = default;
};

/// A stretch of one axis. The default holds nothing, and `include` makes it grow.
struct PlotRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    double span() const { return max - min; }
    double center() const { return min / 2 + max / 2; }
    bool contains(double value) const { return min <= value && value <= max; }
    /// Whether both ends are finite and the upper one lies above the lower one.
    bool valid() const { return std::isfinite(min) && std::isfinite(max) && min < max; }

    /// Grows to hold a value, unless that is not finite.
    void include(double value) {
        if (!std::isfinite(value))
            return;
        min = std::min(min, value);
        max = std::max(max, value);
    }
    void include(const PlotRange& other) {
        include(other.min);
        include(other.max);
    }
    /// Widened by a fraction of the span at each end.
    PlotRange padded(double fraction) const { return {min - fraction * span(), max + fraction * span()}; }
    /// The nearest range that can be shown: ordered, finite, and wide enough to tell its pixels apart.
    PlotRange showable() const;
    /// Moved, and narrowed where it is wider, so as to lie within `limits`: a range that a pan would take past an end
    /// stops there with its span. The same range when `limits` is not valid.
    PlotRange held_within(const PlotRange& limits) const;

    bool operator==(const PlotRange&) const = default;
};

/// A rectangle in the units of a plot's axes.
struct PlotBounds {
    PlotRange x;
    PlotRange y;

    void include(PlotPoint point) {
        if (!point.finite())
            return;
        x.include(point.x);
        y.include(point.y);
    }
    bool contains(PlotPoint point) const { return x.contains(point.x) && y.contains(point.y); }
    bool operator==(const PlotBounds&) const = default;
};

/// Maps the visible part of a plot onto its rectangle in the window, and back.
class PlotTransform {
public:
    PlotTransform() : PlotTransform({}, {}) {}
    /// Accepts any frame and bounds; it shows the nearest ones that make sense.
    PlotTransform(const Rect& frame, const PlotBounds& bounds);

    const Rect& frame() const { return frame_; }
    const PlotBounds& bounds() const { return bounds_; }

    /// Window coordinates in double precision, exact also far outside the frame.
    double screen_x(double x) const { return frame_.left() + (x - bounds_.x.min) * x_scale_; }
    double screen_y(double y) const { return frame_.bottom() - (y - bounds_.y.min) * y_scale_; }
    Vec2 to_screen(PlotPoint point) const;
    PlotPoint to_plot(Vec2 position) const;

private:
    Rect frame_;
    PlotBounds bounds_;
    double x_scale_;
    double y_scale_;
};

} // namespace korvel::gui
