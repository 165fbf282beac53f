#pragma once

#include "acoustics/room/room_analysis_cache.h"
#include "app/graph_view.h"
#include "engine/auto_eq_targets.h"
#include "engine/curve_set.h"
#include "gui/plot/plot.h"
#include "ui/graphs/model/display_cache.h"
#include "ui/graphs/model/graph_line.h"

/// The graphs as data: which lines each has, how far they reach and what they read. Nothing here draws.
namespace korvel::ui {

/// Everything that the graphs of one window are made from in one frame.
struct GraphSources {
    const project::Project& project;
    const project::GraphSettings& settings;
    const project::DisplayAngle& angle;
    const app::WindowState& windows;
    const app::GraphView& view;
    const engine::Totals& totals;
    const engine::AutoEqTargets& auto_eq_targets;
    project::DisplayMode mode; ///< That of the window, which need not be the project's.
    engine::CurveSet curves;   ///< Of that mode.
    DisplayCache& cache;
    Instant now;
    bool dark = true;
    bool detached = false; ///< The frequency plots of a detached window do not name the hovered curve.
    acoustics::SharedRoomAnalysis room_analysis; ///< Of a room calibration that shows one of its overlays.

    bool shows_speakers() const { return mode == project::DisplayMode::Speakers; }
    double fs() const { return project.sample_rate(); }
    /// The colour of sums.
    gui::Color foreground() const { return dark ? gui::white : gui::black; }
    /// Whether the slot is not a sum that the user has switched off.
    bool shows(const engine::CurveSlot& slot) const { return slot.kind != engine::CurveKind::Sum || project.show_sum; }
    /// The driver of a slot, or null.
    const project::Driver* driver(std::size_t slot) const;
    /// The measurement of a driver in the direction that is displayed, or null.
    const project::OffAxisMeasurement* displayed_measurement(const project::Driver& driver) const;
    /// The name and the colour that a slot has in every graph; its tag is the slot's index.
    gui::Line look(std::size_t slot) const;
};

/// A line over the whole height of a graph, at a place on its x axis.
struct VerticalLine {
    double x = 0.0;
    gui::Line look;
};

/// One graph, ready to be drawn. Its read-out refers to the sources that it was made from.
struct Graph {
    std::string title;
    gui::Axis y_axis;
    gui::Anchor legend_corner = gui::anchor::bottom_right;
    std::vector<GraphLine> lines;        ///< The last on top.
    std::vector<VerticalLine> verticals; ///< Under the lines.
    gui::PlotRange time_extent;          ///< Of a time plot's curves, without overlays; not valid when there are none.
    gui::PlotRange automatic_y;          ///< What is shown while the plot follows its curves; not valid when unknown.
    std::function<std::string(const gui::PlotHover&)> readout;
    bool fading = false;    ///< An overlay changes with time.
    std::string empty_text; ///< What a graph without lines says in place of bare axes: why, and what to do.

    /// Adds a line, unless it has no points.
    void add(gui::PlotCurveRef points, gui::Line look);
    /// The extent of the lines added so far.
    gui::PlotBounds bounds() const;
};

/// Whether the x axis of a graph is time; else it is frequency.
constexpr bool is_time_graph(project::GraphType kind) {
    using enum project::GraphType;
    return kind == Impulse || kind == Step || kind == Etc;
}

/// The share of their span that an automatic range leaves above and below the curves.
inline constexpr double automatic_margin = 0.1;

Graph magnitude_plot_lines(const GraphSources& sources);
Graph phase_plot_lines(const GraphSources& sources);
Graph group_delay_plot_lines(const GraphSources& sources);
Graph thd_plot_lines(const GraphSources& sources);

/// Why a graph of this kind has no line, when that is for the user to mend; else empty.
std::string empty_graph_text(project::GraphType kind, const GraphSources& sources);
Graph impulse_graph(const GraphSources& sources);
Graph step_graph(const GraphSources& sources);
Graph energy_time_graph(const GraphSources& sources);

/// One of the above.
Graph build_graph(project::GraphType kind, const GraphSources& sources);

} // namespace korvel::ui
