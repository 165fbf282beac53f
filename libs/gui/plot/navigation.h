#pragma once

#include "base/function_ref.h"
#include "gui/plot/plot.h"

namespace korvel::gui {

/// The parts of a plot that take the pointer.
struct PlotHandles {
    Response area;
    Response x_axis;
    Response y_axis;
};

/// The ranges of `view` after this frame's drags and wheel turns; takes the wheel movement that it uses. The wheel,
/// with Ctrl or without, zooms about the pointer on the axes that allow it (over an axis, that axis alone), and turned
/// sideways (on a trackpad, or with Shift) moves the plot along x. The plain wheel is taken only along an axis that no
/// scroll area around the plot scrolls: along the others it scrolls the window, and Ctrl is needed to zoom. Zooming
/// out stops at `widest`, all that the plot has to show, which its last step shows whole; it is asked only when the
/// plot zooms out.
PlotBounds navigate(Ui& ui, const PlotHandles& handles, const PlotOptions& options, const PlotTransform& view,
                    FunctionRef<PlotBounds()> widest);

/// The box that a secondary drag over the plot has drawn so far.
Rect zoom_box(const Input& input, const PlotOptions& options, const Rect& frame);

} // namespace korvel::gui
