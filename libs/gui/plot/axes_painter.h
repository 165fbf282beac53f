#pragma once

#include "gui/plot/plot.h"

namespace korvel::gui {

/// What is left of a plot's rectangle when its axes have taken their room.
Rect plot_frame(Ui& ui, const PlotOptions& options, const Rect& outer, const PlotRange& y_range);

/// Draws the grid of a view, and the labels and titles between its frame and `outer`.
void paint_axes(Ui& ui, const PlotOptions& options, const Rect& outer, const PlotTransform& view);

/// Draws the cross-hair through a point, and its read-out beside it. `snapped` is the colour of the item it sits on.
void paint_cross_hair(Ui& ui, const PlotTransform& view, PlotPoint point, std::optional<Color> snapped,
                      std::string_view readout);

} // namespace korvel::gui
