#pragma once

#include "gui/plot/plot.h"

namespace korvel::gui {

/// The parts of a plot that take the pointer.
struct PlotHandles {
    Response area;
    Response x_axis;
    Response y_axis;
};

/// What the wheel turned over a view asks of it in this frame. The wheel, with Ctrl or without, zooms about the
/// pointer, and turned sideways (on a trackpad, or with Shift) it moves the view along.
struct ViewWheel {
    double zoom = 1; ///< Above 1 to magnify.
    Vec2 pan;        ///< Points by which the contents are to follow the wheel.
};

/// The wheel turned over a view that zooms on it, or moves along with it, as `uses` says. Takes the plain wheel only
/// along an axis that no scroll area around the view scrolls: along the others the wheel scrolls the window, and Ctrl
/// is needed to zoom. Ctrl and the wheel zoom wherever the view zooms; nothing scrolls with them.
ViewWheel take_view_wheel(Ui& ui, WheelAxes uses);

/// The ranges of `view` after this frame's drags and wheel turns; takes the wheel movement that it uses.
PlotBounds navigate(Ui& ui, const PlotHandles& handles, const PlotOptions& options, const PlotTransform& view);

/// The box that a secondary drag over the plot has drawn so far.
Rect zoom_box(const Input& input, const PlotOptions& options, const Rect& frame);

} // namespace korvel::gui
