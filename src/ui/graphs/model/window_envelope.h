#pragma once

#include "ui/graphs/model/graph.h"

/// What a driver's time window does, drawn over its curve for a few seconds after the user has changed it.
namespace korvel::ui {

/// How much later a sample of a driver's measurement lies on the time plots.
double plot_offset_ms(const project::Driver& driver);

/// A time window placed on the axis of a plot.
struct PlacedWindow {
    gui::PlotRange open_ms;
    bool fades_in = false; ///< A window that starts with the measurement does not.
    bool adaptive = false;
    double fs = 0; ///< Of the measurement.
};

/// How strongly a window's envelope shows `since_edit` after the window was changed: fully for 3 s, then fading out
/// over 2 s; nothing once it has faded.
std::optional<float> window_edit_highlight(Duration since_edit);

/// The envelope of a window over `extent_ms`, `height` high: one line, or one for each band of an adaptive window.
std::vector<GraphLine> window_envelope_curves(const PlacedWindow& window, const gui::PlotRange& extent_ms,
                                              double height, float opacity);

/// Adds the highlighted driver's window to a time graph, and on request the measurement that it is applied to.
void window_envelope_overlay(Graph& graph, const GraphSources& sources, bool with_measurement);

} // namespace korvel::ui
