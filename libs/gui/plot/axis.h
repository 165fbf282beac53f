#pragma once

#include "gui/plot/grid.h"
#include "gui/plot/transform.h"

#include <cmath>
#include <functional>
#include <string_view>

namespace korvel::gui {

/// How one axis of a plot is ruled, labelled and moved.
struct Axis {
    std::string title{};
    /// The marks of a visible range; by default round values at a comfortable distance.
    std::function<std::vector<GridMark>(double min, double max)> grid{};
    /// The label of a mark; by default its value.
    std::function<std::string(double value)> tick{};
    bool logarithmic = false; ///< The values are log10 of what the labels name, which then favour 1, 2 and 5.
    bool show_labels = true;
    bool show_grid = true;
    bool allow_pan = true;    ///< By dragging.
    bool allow_scroll = true; ///< By the wheel turned sideways, along the x axis.
    bool allow_zoom = true;   ///< By the wheel, a box, or dragging the axis.
    PlotRange include{};      ///< What the automatic range covers besides the items.
    PlotRange empty{};        ///< What a plot shown with nothing on it yet spans; by default -1 to 1.
    double margin = 0.05;     ///< The fraction of its span that the automatic range leaves free at each end.
    /// The view that the caller shows by default, when it is not the automatic range: zooming out goes as far as it
    /// and the automatic range reach, and no farther.
    PlotRange whole{};
    /// Where the user may take the view: a pan stops at an end, a zoom out at both. None by default.
    PlotRange limits{};
};

/// An axis of log10 of hertz, titled "Frequency [Hz]", spanning the audible band while nothing is on it.
Axis frequency_axis();

/// Where a frequency lies on a `frequency_axis`.
inline double frequency_axis_x(double freq_hz) {
    return std::log10(freq_hz);
}

/// The frequency at a place on a `frequency_axis`, in Hz.
inline double frequency_at_axis_x(double x) {
    return std::pow(10.0, x);
}

/// An axis titled "Time [ms]".
Axis time_axis();

/// A linear axis ruled by `nice_step_grid`.
Axis value_axis(std::string_view title);

/// A grid line placed along an axis.
struct Tick {
    double value = 0;
    float strength = 0; ///< From 0, invisible, to 1.
    std::string label;  ///< Empty for most.
};

/// The grid lines of an axis `length` points long, labelled as densely and evenly as the labels allow. `label_extent`
/// gives the room that a label needs along the axis.
std::vector<Tick> axis_ticks(const Axis& axis, const PlotRange& range, float length,
                             const std::function<float(std::string_view)>& label_extent);

} // namespace korvel::gui
