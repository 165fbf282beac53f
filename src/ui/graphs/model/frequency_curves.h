#pragma once

#include "ui/graphs/model/graph.h"

namespace korvel::ui {

/// The ends of the frequency axis, in Hz.
gui::PlotRange frequency_window(const project::FrequencyAxis& axis);

/// How the values of a curve become those of a plot.
enum class ValueScale { AsIs, Decibels, Milliseconds };

/// The points of a curve within `window_hz` over log10 of their frequency, scaled and then raised by `offset`.
std::vector<gui::PlotPoint> log_frequency_points(dsp::CurveView curve, const gui::PlotRange& window_hz,
                                                 ValueScale scale = ValueScale::AsIs, double offset = 0);

/// The same within the frequency axis, cached.
gui::PlotCurveRef frequency_curve(const GraphSources& sources, const project::SharedCurve& curve, ValueScale scale,
                                  double offset = 0);

/// The response as it is before the filters of the window that the user works in.
struct RawPreview {
    const project::Driver* driver = nullptr; ///< Null for the sum.
    project::SharedCurve magnitude;
    project::SharedCurve phase;
    project::SharedCurve group_delay;
    gui::Line look;
};

/// The preview to draw, if any.
std::optional<RawPreview> raw_preview(const GraphSources& sources);

/// The frequency at a point of a frequency plot, in Hz.
inline double frequency_at(gui::PlotPoint point) {
    return gui::frequency_at_axis_x(point.x);
}

/// The read-out of a level in dB.
std::string level_hover_label(const GraphSources& sources, const gui::PlotHover& hover);

} // namespace korvel::ui
