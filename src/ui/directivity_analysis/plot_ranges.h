#pragma once

#include "app/state/graph_state.h"
#include "gui/plot/transform.h"

namespace korvel::ui {

/// A remembered range as the plot takes it, and back.
inline gui::PlotRange plot_range(const app::AxisRange& range) {
    return {range.min, range.max};
}

inline app::AxisRange axis_range(const gui::PlotRange& range) {
    return {range.min, range.max};
}

} // namespace korvel::ui
