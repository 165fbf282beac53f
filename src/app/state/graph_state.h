#pragma once

#include "project/settings/graph_settings.h"
#include "records/describe.h"

#include <optional>

namespace korvel::app {

/// A stretch of an axis in the plot's own coordinates: log10 of hertz, milliseconds, or the value plotted.
struct AxisRange {
    double min = 0.0;
    double max = 0.0;

    bool operator==(const AxisRange&) const = default;
};

/// Where the user left one plot.
struct GraphBounds {
    std::optional<AxisRange> saved_x; ///< Used while the x axes are not synchronised.
    std::optional<AxisRange> saved_y;
    bool auto_x = true; ///< The plot chooses its own range.
    bool auto_y = true;

    bool operator==(const GraphBounds&) const = default;
};

/// Where the user left the plots of one display mode.
struct DisplayModeState {
    std::optional<AxisRange> shared_x_bounds;          ///< Of the frequency plots, while synchronised.
    std::optional<AxisRange> shared_x_bounds_temporal; ///< Of the time plots, while synchronised.
    GraphBounds frequency;
    GraphBounds phase;
    GraphBounds group_delay;
    GraphBounds thd;
    GraphBounds impulse;
    GraphBounds step;
    GraphBounds etc;

    GraphBounds& operator[](project::GraphType graph);
    const GraphBounds& operator[](project::GraphType graph) const;

    bool operator==(const DisplayModeState&) const = default;
};

/// The pan and zoom of every plot, kept apart for each display mode.
struct GraphStateManager {
    DisplayModeState fir;
    DisplayModeState iir;
    DisplayModeState firiir;
    DisplayModeState speakers;
    std::optional<AxisRange> impulse_x_bounds;
    std::optional<AxisRange> step_x_bounds;

    DisplayModeState& operator[](project::DisplayMode mode);
    const DisplayModeState& operator[](project::DisplayMode mode) const;

    /// Forgets every range, since they suited the previous project.
    void reset_for_loaded_project();

    bool operator==(const GraphStateManager&) const = default;
};

records::Codec<AxisRange> describe(records::Of<AxisRange>);
records::Codec<GraphBounds> describe(records::Of<GraphBounds>);
records::Codec<DisplayModeState> describe(records::Of<DisplayModeState>);
records::Codec<GraphStateManager> describe(records::Of<GraphStateManager>);

} // namespace korvel::app
