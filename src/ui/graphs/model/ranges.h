#pragma once

#include "app/state/graph_state.h"
#include "gui/plot/transform.h"

/// A plot follows its curves until the user moves it, keeps that view, and follows again after a double click.
namespace korvel::ui {

/// What a time plot shows while it has neither curves nor a range that the user chose, as when a project has just been
/// opened or its last measurement has gone.
inline constexpr gui::PlotRange empty_time_axis_ms{0, 10};

/// The ranges that a plot is to show; on an axis without one it keeps what it showed last.
struct ImposedRanges {
    std::optional<gui::PlotRange> x;
    std::optional<gui::PlotRange> y;
};

/// What the user did to a plot in one frame.
struct RangeGesture {
    gui::PlotBounds shown; ///< After the gesture.
    bool moved_x = false;
    bool moved_y = false;
    bool dragging = false;
    bool reset = false;

    bool holds_view() const { return moved_x || moved_y || dragging; }
};

/// The remembered ranges of one plot in one display mode, with what the plot would show by itself.
struct PlotRanges {
    app::DisplayModeState& state;
    project::GraphType kind;
    bool sync_x_axis;
    gui::PlotRange automatic_x; ///< The whole frequency axis, or the extent of a time plot's curves if it has any.
    gui::PlotRange automatic_y; ///< Not valid when the curves give none.

    /// Chooses this frame's ranges, and remembers those that follow the curves.
    ImposedRanges impose() const;
    /// Remembers what the user made of them.
    void write_back(const RangeGesture& gesture) const;
};

} // namespace korvel::ui
