#pragma once

#include "gui/plot/items.h"
#include "gui/plot/series.h"

namespace korvel::ui {

/// A line of a graph.
struct GraphLine {
    gui::PlotCurveRef points; ///< Never null.
    gui::Line look;
};

} // namespace korvel::ui
