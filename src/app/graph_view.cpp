#include "app/graph_view.h"

#include "base/samples.h"

#include <algorithm>

namespace korvel::app {

using engine::AnglePair;
using project::DisplayMode;
using project::GraphType;
using project::ProjectView;

void GraphView::detach(GraphType kind, DisplayMode display_mode) {
    detached_plots.push_back({next_serial(), kind, display_mode});
}

bool filter_window_active(const project::Project& project, const WindowState& windows, FilterWindow window) {
    using enum FilterWindowKind;
    const std::size_t index = window.driver;
    if (!window.is_global() && index >= std::min(project.speakers.size(), project::max_drivers))
        return false;
    switch (window.kind) {
    case LowPass: return windows.lp_wins_open[index] && project.speakers[index].has_lp_filter;
    case HighPass: return windows.hp_wins_open[index] && project.speakers[index].has_hp_filter;
    case Correction: return windows.corr_wins_open[index] && project.speakers[index].has_corr_filter;
    case Iir: return windows.iir_wins_open[index] && project.speakers[index].iir_filters.enabled;
    case GlobalIir: return windows.global_iir_win_open && project.global_iir.enabled;
    case GlobalCorrection: return windows.global_corr_win_open && project.has_global_corr_filter;
    }
    return false;
}

bool graph_is_available(const project::Project& project, GraphType kind, DisplayMode mode) {
    if (kind != GraphType::THD && kind != GraphType::Etc)
        return true;
    return mode == DisplayMode::Speakers && project.is_room_calibration() == (kind == GraphType::Etc);
}

bool ProjectView::*graph_switch(GraphType kind) {
    constexpr std::array switches{&ProjectView::show_freq,  &ProjectView::show_thd,     &ProjectView::show_gd,
                                  &ProjectView::show_phase, &ProjectView::show_impulse, &ProjectView::show_step,
                                  &ProjectView::show_etc};
    return switches.at(static_cast<std::size_t>(kind));
}

std::vector<GraphType> stacked_graphs(const project::Project& project, std::span<const GraphType> graph_order,
                                      const GraphView& view) {
    std::vector<GraphType> stacked;
    for (const GraphType kind : graph_order) {
        const bool detached = std::ranges::any_of(view.detached_plots, [&](const DetachedPlot& plot) {
            return plot.kind == kind && plot.display_mode == project.display_mode;
        });
        if (project.*graph_switch(kind) && graph_is_available(project, kind, project.display_mode) && !detached)
            stacked.push_back(kind);
    }
    return stacked;
}

void reorder_graph_list(std::vector<GraphType>& graph_order, std::span<const GraphType> shown, std::size_t from,
                        std::size_t to) {
    if (from >= shown.size() || to >= shown.size())
        return;
    const GraphType moved = shown[from];
    const GraphType target = shown[to];
    if (moved == target || std::ranges::count(graph_order, target) == 0)
        return;
    std::erase(graph_order, moved);
    graph_order.insert(std::ranges::find(graph_order, target) + (from < to ? 1 : 0), moved);
}

void clear_shared_ranges(GraphStateManager& graph_state) {
    for (DisplayModeState* state : {&graph_state.fir, &graph_state.iir, &graph_state.firiir, &graph_state.speakers})
        state->shared_x_bounds = state->shared_x_bounds_temporal = std::nullopt;
}

void refit_time_plots(DisplayModeState& state, bool sync_x_axis) {
    if (sync_x_axis)
        state.shared_x_bounds_temporal.reset();
    for (GraphBounds* bounds : {&state.impulse, &state.step})
        *bounds = {.saved_x = sync_x_axis ? bounds->saved_x : std::nullopt};
}

project::Change set_hd_display_mode(project::Project& project, std::size_t hd_display_mode) {
    project.hd_display_mode = hd_display_mode;
    return project::Change::Filters | project::stale_results(project.speakers);
}

std::vector<AnglePair> collect_display_angles(std::span<const project::Driver> drivers) {
    std::vector<AnglePair> directions;
    for (const project::Driver& driver : drivers)
        for (const project::OffAxisMeasurement& measured : driver.measurements)
            if (!measured.raw_spk_ir.empty() && (measured.horizontal_angle == 0 || measured.vertical_angle == 0))
                directions.push_back({measured.horizontal_angle, measured.vertical_angle});
    std::ranges::sort(directions);
    directions.erase(std::unique(directions.begin(), directions.end()), directions.end());
    return directions;
}

project::Change set_display_angle(project::DisplayAngle& angle, AnglePair direction) {
    if (direction == AnglePair{angle.display_horizontal_angle, angle.display_vertical_angle})
        return project::Change::None;
    angle = {direction.horizontal, direction.vertical, direction.vertical == 0};
    return project::Change::Filters;
}

} // namespace korvel::app
