#pragma once

#include "app/filter_windows.h"
#include "app/state/graph_state.h"
#include "base/clock.h"
#include "engine/directivity/angles.h"
#include "project/change.h"
#include "project/project.h"
#include "project/settings/graph_settings.h"

#include <optional>
#include <span>
#include <vector>

/// What the graphs show besides the project's curves, and the rules of their controls.
namespace korvel::app {

/// Which window a target curve is edited in: the kind of target, and the driver of the kinds that have one.
struct TargetCurveWindowKind {
    TargetCurveKind kind = TargetCurveKind::GlobalAutoEq;
    std::size_t driver = 0; ///< 0 for the kinds that belong to no driver.

    bool operator==(const TargetCurveWindowKind&) const = default;
};

/// A plot in a window of its own, which keeps the display mode it was opened in.
struct DetachedPlot {
    std::uint64_t id = 0; ///< Never reused, so that each opening makes a new window.
    project::GraphType kind = project::GraphType::Frequency;
    project::DisplayMode display_mode = project::DisplayMode::FirFilters;
};

/// The time window of a driver has just been changed; the time plots show it for a few seconds.
struct IrWindowHighlight {
    std::size_t driver = 0;
    Instant since;
};

/// What the graphs know of the other windows. Never stored, and reset when the project is replaced.
struct GraphView {
    std::vector<DetachedPlot> detached_plots;
    std::optional<FilterWindow> focused_filter_window; ///< The one that has the keyboard; see `record_focus`.
    std::optional<TargetCurveWindowKind> focused_target_window;
    std::optional<IrWindowHighlight> ir_window_highlight;

    /// Opens one more window for a plot.
    void detach(project::GraphType kind, project::DisplayMode display_mode);
};

/// Notes that a window has the keyboard, or forgets it when it has lost the keyboard or closed.
template <class Window>
void record_focus(std::optional<Window>& record, const Window& window, bool focused) {
    if (focused)
        record = window;
    else if (record == window)
        record.reset();
}

/// Whether a filter window is open and its filter switched on.
bool filter_window_active(const project::Project& project, const WindowState& windows, FilterWindow window);

/// Whether a plot has anything to show in a display mode of this project, switched on or not.
bool graph_is_available(const project::Project& project, project::GraphType kind, project::DisplayMode mode);

/// The project's switch of a plot.
bool project::ProjectView::*graph_switch(project::GraphType kind);

/// The plots of the main window, top first: those that are switched on, available and not in a window of their own.
std::vector<project::GraphType> stacked_graphs(const project::Project& project,
                                               std::span<const project::GraphType> graph_order, const GraphView& view);

/// Moves the plot shown at `from` to `to`; the plots that are not shown keep their neighbours.
void reorder_graph_list(std::vector<project::GraphType>& graph_order, std::span<const project::GraphType> shown,
                        std::size_t from, std::size_t to);

/// Forgets the x ranges that synchronised plots share, in every display mode.
void clear_shared_ranges(GraphStateManager& graph_state);

/// Makes the impulse and step plots of a display mode follow their curves again.
void refit_time_plots(DisplayModeState& state, bool sync_x_axis);

/// Chooses the unit of the distortion curves and has them computed again.
[[nodiscard]] project::Change set_hd_display_mode(project::Project& project, std::size_t hd_display_mode);

/// The directions on the horizontal and the vertical orbit in which any driver was measured, ascending, each once.
std::vector<engine::AnglePair> collect_display_angles(std::span<const project::Driver> drivers);

/// Has the graphs show a direction; a change of the curves when it is another than before.
[[nodiscard]] project::Change set_display_angle(project::DisplayAngle& angle, engine::AnglePair direction);

} // namespace korvel::app
