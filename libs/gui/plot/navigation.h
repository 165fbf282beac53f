#pragma once

#include "gui/plot/plot.h"

namespace korvel::gui {

/// The parts of a plot that take the pointer.
struct PlotHandles {
    Response area;
    Response x_axis;
    Response y_axis;
};

/// The ranges of `view` after this frame's drags and wheel turns. Takes the wheel movement that it uses: none along an
/// axis that a scroll area around the plot scrolls, where the wheel moves the window.
PlotBounds navigate(Ui& ui, const PlotHandles& handles, const PlotOptions& options, const PlotTransform& view);

/// The box that a secondary drag over the plot has drawn so far.
Rect zoom_box(const Input& input, const PlotOptions& options, const Rect& frame);

} // namespace korvel::gui
