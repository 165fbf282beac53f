#include "ui/graphs/graph_card.h"

#include "gui/gui.h"
#include "ui/graphs/model/frequency_curves.h"
#include "ui/graphs/model/ranges.h"
#include "ui/hosting/frequency_plot_axis.h"

namespace korvel::ui {
namespace {

constexpr gui::Margin card_margin{.left = 6, .right = 8, .top = 4, .bottom = 4};
constexpr float header_height = 23;
constexpr double fade_frame_s = 0.05;
constexpr float empty_text_width = 420;
constexpr float empty_text_margin = 20;

/// The title of a plot in the main column, by which the plot is dragged to another place in the column.
void graph_drag_handle(gui::Ui& ui, std::string_view title, std::size_t slot) {
    gui::drag_handle(ui, main_graphs_list, slot, title,
                     {.size = 14, .color = ui.themed_text_style().accent, .bold = true})
        .tooltip(tr("Drag to reorder the graphs", "Glisser pour réordonner les graphes"));
}

void plot_header_row(gui::Ui& ui, std::string_view title, std::optional<std::size_t> slot) {
    ui.container({.flow = gui::Flow::Right, .height = header_height, .fill_width = true}, [&] {
        if (slot)
            graph_drag_handle(ui, title, *slot);
        else
            gui::section_heading(ui, title);
    });
}

gui::PlotRange automatic_x(const GraphSources& sources, project::GraphType kind, const Graph& graph) {
    const gui::PlotRange window_hz = frequency_window(sources.settings);
    return is_time_graph(kind)
               ? graph.time_extent
               : gui::PlotRange{gui::frequency_axis_x(window_hz.min), gui::frequency_axis_x(window_hz.max)};
}

/// The magnitude plot remembers the curves that were hidden in its legend for each display mode apart.
gui::Id plot_id(project::GraphType kind, project::DisplayMode mode) {
    const gui::Id id = gui::Id("graph").at(std::size_t(kind));
    return kind == project::GraphType::Frequency ? id.at(std::size_t(mode)) : id;
}

/// What a right click on a plot offers: the plot in a window of its own, showing this display mode.
void plot_context_menu(gui::Ui& ui, app::GraphView& view, project::GraphType kind, project::DisplayMode mode) {
    if (gui::menu_item(ui, tr("Open in separate window", "Ouvrir dans une fenêtre séparée")))
        view.detach(kind, mode);
}

/// Lays the reason of an empty plot over its middle, wrapped to its width.
void say_why_empty(gui::Ui& ui, const gui::Rect& area, const std::string& text) {
    const float width = std::min(empty_text_width, area.width() - 2 * empty_text_margin);
    if (width <= 0)
        return;
    const gui::OverlayOptions middle{.position = area.center(),
                                     .pivot = gui::anchor::center,
                                     .level = gui::Level::Base,
                                     .interactive = false,
                                     .layout = {.width = width}};
    ui.overlay("empty_graph_text", middle, [&] { ui.label(text, {.color = ui.themed_text_style().text_secondary}); });
}

gui::PlotResponse show_plot(gui::Ui& ui, gui::Id id, const Graph& graph, const PlotRanges& ranges, float height) {
    gui::Axis x_axis = is_time_graph(ranges.kind) ? gui::time_axis() : frequency_plot_axis();
    x_axis.include = ranges.automatic_x.valid() ? ranges.automatic_x : empty_time_axis_ms;
    x_axis.margin = 0;
    // A double click returns to the curves' own ranges, which zooming out reaches too.
    gui::Axis y_axis = graph.y_axis;
    y_axis.whole = ranges.automatic_y;
    gui::Plot plot(ui, id,
                   {.height = height,
                    .x = std::move(x_axis),
                    .y = std::move(y_axis),
                    .legend = gui::legend_while_hovered(graph.legend_corner),
                    .readout = graph.readout});
    for (const VerticalLine& line : graph.verticals)
        plot.vertical_line(line.x, line.look);
    for (const GraphLine& line : graph.lines)
        plot.line(line.points, line.look);
    const ImposedRanges imposed = ranges.impose();
    if (imposed.x)
        plot.set_x_range(*imposed.x);
    if (imposed.y)
        plot.set_y_range(*imposed.y);
    gui::PlotResponse shown = plot.show();
    if (!graph.empty_text.empty())
        say_why_empty(ui, shown.response.rect, graph.empty_text);
    return shown;
}

} // namespace

GraphSources graph_sources(gui::Ui& ui, const GraphModel& model, project::DisplayMode mode, DisplayCache& cache) {
    const project::Settings& settings = model.state.settings;
    return {.project = model.project,
            .settings = settings,
            .angle = settings,
            .windows = model.state.windows,
            .view = model.view,
            .totals = model.totals,
            .auto_eq_targets = model.auto_eq_targets,
            .mode = mode,
            .curves = engine::build_curve_set(model.project, model.totals, model.directivity, settings, mode),
            .cache = cache,
            .now = model.now,
            .dark = ui.themed_text_style().dark,
            .detached = ui.window_id() != gui::main_window,
            .room_analysis = model.room_analysis};
}

gui::Response graph_card(gui::Ui& ui, const GraphModel& model, const GraphSources& sources, project::GraphType kind,
                         float height, std::optional<std::size_t> slot) {
    const Graph graph = build_graph(kind, sources);
    const PlotRanges ranges{.state = model.state.graph_state[sources.mode],
                            .kind = kind,
                            .sync_x_axis = model.project.sync_x_axis,
                            .automatic_x = automatic_x(sources, kind, graph),
                            .automatic_y = graph.automatic_y};
    if (graph.fading)
        ui.request_repaint(fade_frame_s);

    return ui.container({.fill_width = true, .frame = gui::card_frame(ui.themed_text_style(), card_margin)}, [&] {
        plot_header_row(ui, graph.title, slot);
        ui.gap(0);
        const auto shown =
            show_plot(ui, plot_id(kind, sources.mode), graph, ranges, height - card_margin.total().y - header_height);
        ranges.write_back({.shown = shown.transform.bounds(),
                           .moved_x = shown.moved_x,
                           .moved_y = shown.moved_y,
                           .dragging = shown.response.dragged || shown.response.drag_ended,
                           .reset = shown.reset});
        shown.response.context_menu([&] { plot_context_menu(ui, model.view, kind, sources.mode); });
    });
}

} // namespace korvel::ui
